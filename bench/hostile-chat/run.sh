#!/usr/bin/env bash
# Hostile-chat benchmark under Xvfb: bash bench/hostile-chat/run.sh [BUILD_DIR] [RUNS]
# A chat holding a message with 3,000 reactions, a 10 MB text and a photo that
# streams without end, against the same chat without them: open, scroll to the
# top and close, in fresh processes. Then, once, a photo that sends a byte a
# second on screen for 20 s, and a chat with the 10 MB text whose video streams
# without end, played once and then left open for 30 s (about 70 s more).
# Prints ratio=... rss_mib=... bytes=... requests=... video_requests=...
# drip_cpu_pct=... idle_cpu_pct=... last (targets: 1.5, 100, download cap
# + 1 MiB, 1, 1, 10, 2; CPU in percent of one core).
# NOLU_HOSTILE_PHOTO=0 leaves the endless photo out; NOLU_SKIP_BUILD=1 runs
# what BUILD_DIR holds (built beforehand, e.g. with the shared build slots).
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
OUT="$BUILD_DIR/out"
[ -n "${NOLU_SKIP_BUILD:-}" ] || cmake --build "$BUILD_DIR" --target app nolu_chat_open_prepare nolu_hostile_chat_client nolu_hostile_chat_bench >/dev/null
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
export NOLU_APP_MODULE="$(cd "$OUT" && pwd)/data/app.so"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=false;*.info=false};nolu.media.cache.debug=true"
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$OUT/nolu_hostile_chat_bench" "$OUT/nolu_hostile_chat_client" "$OUT/nolu_chat_open_prepare" "$RUNS"
