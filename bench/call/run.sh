#!/usr/bin/env bash
# Call benchmark: bash bench/call/run.sh [BUILD_DIR] [RUNS]
# Alternates the plug-in and two bare webrtcbin pipelines, RUNS times each,
# and compares their medians, then prints what five calls in a row left
# behind after the first (leak_mib, leak_fds). ICE stays on 127.0.0.1.
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-3}"
[ -n "${NOLU_SKIP_BUILD:-}" ] || cmake --build "$BUILD_DIR" --target nolu_call_bench >/dev/null
BIN="$BUILD_DIR/out/nolu_call_bench"
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_LOGGING_RULES="nolu.*=false"
declare -a cs cc bs bc
for ((i = 0; i < RUNS; i++)); do
  for mode in bare client; do
    line="$("$BIN" "$mode" 8 2>/dev/null | tail -1)"
    echo "$line"
    s="$(sed -n 's/.*setup_ms=\([0-9.]*\).*/\1/p' <<<"$line")"
    c="$(sed -n 's/.*cpu_per_s=\([0-9.]*\).*/\1/p' <<<"$line")"
    if [[ $mode == bare ]]; then bs+=("$s"); bc+=("$c"); else cs+=("$s"); cc+=("$c"); fi
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms="$(median "${cs[@]}")"; mc="$(median "${cc[@]}")"
bms="$(median "${bs[@]}")"; bmc="$(median "${bc[@]}")"
echo "bare: setup_ms=$bms cpu_per_s=$bmc; client: setup_ms=$ms cpu_per_s=$mc"
leak="$("$BIN" leak 2>/dev/null | tail -1)"
echo "$leak"
bareleak="$("$BIN" bareleak 2>/dev/null | tail -1)"
echo "$bareleak"
lm="$(sed -n 's/.*leak_mib=\([-0-9.]*\).*/\1/p' <<<"$leak")"
lf="$(sed -n 's/.*leak_fds=\([-0-9]*\).*/\1/p' <<<"$leak")"
blm="$(sed -n 's/.*leak_mib=\([-0-9.]*\).*/\1/p' <<<"$bareleak")"
awk -v a="$ms" -v b="$bms" -v c="$mc" -v d="$bmc" -v m="$lm" -v f="$lf" -v bm="$blm" \
  'BEGIN { printf "setup_ms=%.0f setup_ratio=%.2f cpu_ratio=%.2f leak_mib=%.1f leak_fds=%d bare_leak_mib=%.1f\n", a, a / b, c / d, m, f, bm }'
