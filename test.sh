#!/usr/bin/env bash
# Builds the program and its tests (warnings are errors) and runs every test, twice as many at
# once as the machine has cores: the tests spend most of their time waiting on pseudo-terminals
# and timers (the whole suite uses about 15 s of CPU in a minute), and tools/loaded_runs.sh
# shows them passing at that and more under load. The benchmarks are built only with
# -DSA_BENCH=ON (CI does). In the default folder it uses ./run.sh's options, so what ./run.sh
# built is not compiled again.
# Usage: ./test.sh [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh --with-tests
build="${1:-build}"
shift || true
tools/configure.sh "$build" -DSA_WERROR=ON "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$((2 * $(nproc)))"
