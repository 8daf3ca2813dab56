#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test.
# Usage: ./test.sh [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build="${1:-build}"
shift || true
cmake -S . -B "$build" -DSA_WERROR=ON "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j1
