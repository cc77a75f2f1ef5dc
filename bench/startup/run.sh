#!/usr/bin/env bash
# Start-up benchmark under Xvfb: bash bench/startup/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
OUT="$BUILD_DIR/out"
cmake --build "$BUILD_DIR" --target nolu_app app nolu_bench_bare_window nolu_startup_bench >/dev/null
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$OUT/nolu_startup_bench" "$OUT/nolu_app" "$OUT/nolu_bench_bare_window" "$RUNS"
