#!/usr/bin/env bash
# Builds the program and starts it. With the demo (the default) the port list also offers
# simulated sensors, so every page can be tried without hardware. It builds only the two
# programs it may start, in the folder and with the options ./test.sh uses: ./test.sh
# afterwards builds the rest (the other commands and the tests) and compiles nothing twice.
# The program keeps config.ini, setup/ and save/ in the checkout (the folder of this script).
# Usage: ./run.sh [--real] [device paths for the demo's port list...]
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
# The same folder and options as ./test.sh's defaults.
tools/configure.sh build -DSA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target sensor-assistant sensor-assistant-demo
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
if [ "${1:-}" = "--real" ]; then
    shift
    exec build/sensor-assistant "$@"
fi
exec build/sensor-assistant-demo "$@"
