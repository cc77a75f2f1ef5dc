#!/usr/bin/env bash
# What one change of a chat costs the GUI thread with 10,000 messages held
# against 500, and what an open chat grows by per arriving message:
# bash bench/timeline/run.sh [BUILD_DIR]   (NOLU_SKIP_BUILD=1: run what is built)
set -euo pipefail
BUILD_DIR="${1:-build-release}"
[ -n "${NOLU_SKIP_BUILD:-}" ] || cmake --build "$BUILD_DIR" --target nolu_timeline_bench >/dev/null
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=false;*.info=false}"
exec "$BUILD_DIR/out/nolu_timeline_bench"
