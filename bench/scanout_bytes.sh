#!/bin/sh
# Bytes sent to the terminal in each mode for a full frame and for a one-cell change.
# Usage: bench/scanout_bytes.sh [build directory, default build]
set -e
build=${1:-build}
cmake --build "$build" --target scanout_bytes >/dev/null
"$build/tests/scanout_bytes"
