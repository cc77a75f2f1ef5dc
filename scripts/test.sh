#!/usr/bin/env bash
# Runs every test through CTest, headless.
set -euo pipefail
BUILD_DIR="${1:-build}"
export QT_QPA_PLATFORM=offscreen
export GST_PLUGIN_FEATURE_RANK=kmssink:NONE
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export HOME_FOR_TESTS="$(mktemp -d)"
cd "$BUILD_DIR"
exec ctest --output-on-failure -j "$(nproc)" --timeout 600
