#!/usr/bin/env bash
# Builds the program and starts it. With the demo (the default) the port list also offers a
# simulated sensor, so every page can be tried without hardware.
# Usage: ./run.sh [--real] [device paths for the demo's port list...]
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/configure.sh build >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
if [ "${1:-}" = "--real" ]; then
    shift
    exec build/sensor-assistant "$@"
fi
if [ -x build/sensor-assistant-demo ]; then
    exec build/sensor-assistant-demo "$@"
fi
exec build/sensor-assistant "$@"
