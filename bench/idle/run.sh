#!/usr/bin/env bash
# CPU and frames while the home screen sits idle for 30 s with its polls
# running: bash bench/idle/run.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/../home-start/common.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$OUT/nolu_home_bench" idle "$OUT/nolu_app" 30
