#!/usr/bin/env bash
# Configures (preset "default") and builds cvspamcmd, cvspamutil and the
# tests into BUILD_DIR (default: build). Extra arguments go to the build,
# e.g. --target cvspamutil.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" tests
cmake --preset default -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" "$@"
