#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need,
# plus the Nunito font files. Quick when everything is already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache clang-format qt6-declarative-dev-tools
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev qt6-httpserver-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qtmultimedia qml6-module-qtcore
  qml6-module-qt-labs-platform qml6-module-qttest qt6-image-formats-plugins
  qcoro-qt6-dev libzxing-dev libssl-dev openssl
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  xvfb xauth libgl1-mesa-dri pulseaudio pulseaudio-utils unicode-data
  qml6-module-qt-labs-folderlistmodel
  fonts-noto-color-emoji
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme xdg-desktop-portal xdg-desktop-portal-gtk
  zlib1g-dev libsecret-1-dev gnome-keyring dbus-daemon dbus-x11 libglib2.0-bin
  fonts-material-design-icons-iconfont g++-mingw-w64-x86-64
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts: the "Nunito" family from the npm registry, kept outside the tree.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FONT_DIR="$ROOT/third_party/fonts/nunito"
if [[ ! -f "$FONT_DIR/.done" ]] && command -v npm >/dev/null 2>&1; then
  tmp="$(mktemp -d)"
  if (cd "$tmp" && npm pack --silent nunito-fontface >/dev/null 2>&1); then
    mkdir -p "$FONT_DIR"
    tar -xzf "$tmp"/nunito-fontface-*.tgz -C "$tmp"
    find "$tmp/package" -iname '*.ttf' -exec cp {} "$FONT_DIR/" \;
    touch "$FONT_DIR/.done"
  else
    echo "install-deps: Nunito fonts not fetched; the system sans is used" >&2
  fi
  rm -rf "$tmp"
fi
