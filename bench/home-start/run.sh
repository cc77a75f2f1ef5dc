#!/usr/bin/env bash
# Signed-in start to the home screen listing 200 conversations, against the
# bare window: bash bench/home-start/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
RUNS="${2:-5}"
xvfb-run -a -s "-screen 0 1280x800x24" "$OUT/nolu_home_bench" start "$OUT/nolu_app" "$OUT/nolu_bench_bare_window" "$RUNS"
