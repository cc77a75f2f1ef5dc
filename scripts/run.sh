#!/usr/bin/env bash
# Starts the dev service, points the app at it (config.json beside app.so),
# runs the app, then stops the service, which takes its keys out of that
# config.json again (keys of the developer's own stay).
set -euo pipefail
BUILD_DIR="${1:-build}"
shift || true
OUT="$BUILD_DIR/out"
CONFIG="$OUT/data/config.json"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE

if [[ ! -x "$OUT/nolu_devservice" ]]; then
  echo "run: $OUT/nolu_devservice is missing; build first" >&2
  exit 1
fi

LOG="$(mktemp)"
SERVICE=""
TAIL=""
cleanup() {
  [[ -n "$TAIL" ]] && kill "$TAIL" 2>/dev/null || true
  if [[ -n "$SERVICE" ]]; then
    kill "$SERVICE" 2>/dev/null || true
    wait "$SERVICE" 2>/dev/null || true
  fi
  rm -f "$LOG"
}
trap cleanup EXIT INT TERM

SERVICE_ARGS=(--config "$CONFIG")
# NOLU_OFFER_UPDATE=1 make run: the service offers a newer demo build.
[[ "${NOLU_OFFER_UPDATE:-}" == 1 ]] && SERVICE_ARGS+=(--offer-update)
"$OUT/nolu_devservice" "${SERVICE_ARGS[@]}" </dev/null >"$LOG" 2>&1 &
SERVICE=$!
for _ in $(seq 1 200); do
  grep -q "^ready" "$LOG" 2>/dev/null && break
  if ! kill -0 "$SERVICE" 2>/dev/null; then
    cat "$LOG" >&2
    echo "run: the dev service did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if ! grep -q "^ready" "$LOG"; then
  cat "$LOG" >&2
  echo "run: the dev service did not get ready" >&2
  exit 1
fi
sed 's/^/[devservice] /' "$LOG"
echo "[devservice] sign in by QR: in another terminal run  $OUT/nolu_devservice approve"
tail --pid="$SERVICE" -f -n +"$(($(wc -l <"$LOG") + 1))" "$LOG" 2>/dev/null | sed -u 's/^/[devservice] /' &
TAIL=$!

"$OUT/nolu_app" "$@"
