# Shared by bench/home-start/run.sh and bench/idle/run.sh: builds what they
# need, starts the benchmark service with a signed-in data folder of 200
# conversations and points the app at it; cleanup() undoes it.
BUILD_DIR="${1:-build}"
OUT="$BUILD_DIR/out"
CONFIG="$OUT/data/config.json"
# The targets hold for an optimised build; a Debug app.so is far slower to load and run.
if ! grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo)$' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  echo "bench: $BUILD_DIR is not a Release build; configure one with -DCMAKE_BUILD_TYPE=Release for the figures" >&2
fi
cmake --build "$BUILD_DIR" --target nolu_run nolu_bench_bare_window nolu_home_bench nolu_home_bench_service >/dev/null
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
unset QT_QPA_PLATFORM
DATA="$(mktemp -d)"
LOG="$(mktemp)"
"$OUT/nolu_home_bench_service" --config "$CONFIG" --data "$DATA" --count 200 >"$LOG" 2>&1 </dev/null &
SERVICE=$!
cleanup() {
  kill "$SERVICE" 2>/dev/null || true
  wait "$SERVICE" 2>/dev/null || true
  rm -rf "$DATA" "$LOG" "$CONFIG" "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM
for _ in $(seq 1 400); do
  grep -q "^ready" "$LOG" && break
  kill -0 "$SERVICE" 2>/dev/null || { cat "$LOG" >&2; exit 1; }
  sleep 0.05
done
grep -q "^ready" "$LOG" || { cat "$LOG" >&2; echo "bench: the service did not get ready" >&2; exit 1; }
