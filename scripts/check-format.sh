#!/usr/bin/env bash
# Exits non-zero when scripts/format.sh would change any tracked file (for CI).
exec bash "$(dirname "$0")/format.sh" --check "$@"
