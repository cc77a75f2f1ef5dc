#!/usr/bin/env bash
# Chat-open benchmark under Xvfb: bash bench/chat-open/run.sh [BUILD_DIR] [RUNS]
# NOLU_SKIP_BUILD=1 runs what BUILD_DIR holds (built beforehand).
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
OUT="$BUILD_DIR/out"
[ -n "${NOLU_SKIP_BUILD:-}" ] || cmake --build "$BUILD_DIR" --target app nolu_chat_open_prepare nolu_chat_open_client nolu_chat_open_bench >/dev/null
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
export NOLU_APP_MODULE="$(cd "$OUT" && pwd)/data/app.so"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=false;*.info=false}"
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$OUT/nolu_chat_open_bench" "$OUT/nolu_chat_open_client" "$OUT/nolu_chat_open_prepare" "$RUNS"
