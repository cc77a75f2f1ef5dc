#!/usr/bin/env bash
# Downloading and verifying a 200 MiB installer: the update sheet's streamed
# download with its SHA-256 against curl writing the same file followed by
# sha256sum, from the same local server, in one run.
#   bash bench/update/run.sh BUILD_DIR
# Last line: ratio=<ours / curl+sha256sum>
set -euo pipefail
BUILD="${1:?usage: run.sh BUILD_DIR}"
BIN="$BUILD/out/nolu_update_bench"
[ -x "$BIN" ] || { echo "build nolu_update_bench first: ninja -C $BUILD nolu_update_bench" >&2; exit 2; }
WORK="$(mktemp -d)"
SERVER=""
cleanup() { [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

head -c $((200 * 1024 * 1024)) /dev/urandom > "$WORK/setup.bin"
SHA="$(sha256sum "$WORK/setup.bin" | cut -d' ' -f1)"
export QT_QPA_PLATFORM=offscreen
"$BIN" serve "$WORK/setup.bin" "$WORK/port" &
SERVER=$!
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
URL="http://127.0.0.1:$(cat "$WORK/port")/setup.exe"
mkdir -p "$WORK/ours"

now() { date +%s.%N; }
t0=$(now)
curl -sf -o "$WORK/curl.exe" "$URL"
CURL_SHA="$(sha256sum "$WORK/curl.exe" | cut -d' ' -f1)"
t1=$(now)
"$BIN" fetch "$URL" "$SHA" "$WORK/ours"
t2=$(now)
[ "$CURL_SHA" = "$SHA" ] || { echo "curl copy differs" >&2; exit 1; }
cmp -s "$WORK/setup.bin" "$WORK/ours/nolu-bench.exe" || { echo "verified file differs" >&2; exit 1; }

awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
    curl = b - a; ours = c - b;
    printf "curl+sha256sum=%.3fs\nupdate_sheet=%.3fs\nratio=%.2f\n", curl, ours, ours / curl }'
