#!/usr/bin/env bash
# Formats the tracked C++ (clang-format, .clang-format) and QML (qmlformat,
# .qmlformat.ini) files in place; with --check, changes nothing and exits 1
# when any file would change, naming it. Files may be given (paths from the
# top of the tree); by default every tracked one.
#   scripts/format.sh [--check] [file...]
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ "${1:-}" == "--check" ]]; then check=1; shift; fi

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
QMLFORMAT="${QMLFORMAT:-/usr/lib/qt6/bin/qmlformat}"
# The settings were measured with clang-format 14; another version lays
# some lines out differently, so a check with it would not be the same check.
version="$("$CLANG_FORMAT" --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
if [[ "$version" != 14 ]]; then
  echo "format: needs clang-format 14 (Debian's clang-format), found '${version:-none}' ($CLANG_FORMAT)" >&2
  exit 2
fi
if [[ ! -x "$QMLFORMAT" ]]; then
  echo "format: qmlformat not found at $QMLFORMAT (Debian's qt6-declarative-dev-tools)" >&2
  exit 2
fi

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.qml')
fi
cpp=() qml=()
for f in "${files[@]}"; do
  case "$f" in
    *.cpp|*.h) cpp+=("$f") ;;
    *.qml) qml+=("$f") ;;
  esac
done

changed=()
for f in "${cpp[@]}"; do
  out="$("$CLANG_FORMAT" --style=file "$f")"
  if [[ "$out" != "$(cat "$f")" ]]; then
    changed+=("$f")
    ((check)) || printf '%s\n' "$out" > "$f"
  fi
done
for f in "${qml[@]}"; do
  # qmlformat reads .qmlformat.ini from the file's folder and those above it.
  # Qt 6.4's drops the value of `pragma ComponentBehavior: Bound`: the file's
  # own line is put back.
  out="$("$QMLFORMAT" "$f")"
  pragma="$(grep -m1 '^pragma ComponentBehavior:' "$f" || true)"
  if [[ -n "$pragma" ]]; then
    out="$(printf '%s\n' "$out" | sed "s/^pragma ComponentBehavior\$/$pragma/")"
  fi
  if [[ "$out" != "$(cat "$f")" ]]; then
    changed+=("$f")
    ((check)) || printf '%s\n' "$out" > "$f"
  fi
done

if ((check)); then
  if ((${#changed[@]})); then
    printf 'format: would change %s\n' "${changed[@]}" >&2
    echo "format: ${#changed[@]} file(s) not formatted; run scripts/format.sh" >&2
    exit 1
  fi
  echo "format: ${#cpp[@]} C++ and ${#qml[@]} QML files formatted"
else
  echo "format: ${#changed[@]} file(s) changed"
fi
