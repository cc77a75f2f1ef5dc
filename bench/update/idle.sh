#!/usr/bin/env bash
# The update sheet open and idle for 10 s (offered, nothing under way), on
# the software renderer: the process's CPU in percent of one core, which must
# stay under 5 (the sheet draws no frames while nothing changes).
#   bash bench/update/idle.sh BUILD_DIR
# Last line: idle_sheet_cpu_pct=<percent of one core>
set -euo pipefail
BUILD="${1:?usage: idle.sh BUILD_DIR}"
BIN="$BUILD/out/nolu_update_bench"
[ -x "$BIN" ] || { echo "build nolu_update_bench first: cmake --build $BUILD --target nolu_update_bench" >&2; exit 2; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -m 700 "$WORK/run"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_CACHE_HOME="$WORK/cache" HOME="$WORK" XDG_RUNTIME_DIR="$WORK/run"
OUT="$("$BIN" idle-sheet 10)"
echo "$OUT"
PCT="$(echo "$OUT" | sed -n 's/^idle_sheet_cpu_pct=//p')"
[ -n "$PCT" ] || { echo "no figure" >&2; exit 1; }
awk -v p="$PCT" 'BEGIN { exit !(p < 5) }' || { echo "the idle sheet uses ${PCT}% of a core (limit 5%)" >&2; exit 1; }
