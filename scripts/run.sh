#!/usr/bin/env bash
# Starts the dev service, points the app at it, runs the app, stops the service.
set -euo pipefail
BUILD_DIR="${1:-build}"
OUT="$BUILD_DIR/out"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
if [[ -x "$OUT/nolu_devservice" ]]; then
  LOG="$(mktemp)"
  "$OUT/nolu_devservice" --config "$OUT/data/config.json" >"$LOG" 2>&1 &
  SERVICE=$!
  trap 'kill $SERVICE 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    grep -q "ready" "$LOG" 2>/dev/null && break
    sleep 0.05
  done
  cat "$LOG"
  tail -f -n0 "$LOG" &
  TAIL=$!
  trap 'kill $SERVICE $TAIL 2>/dev/null || true' EXIT
fi
"$OUT/nolu_app" "$@"
