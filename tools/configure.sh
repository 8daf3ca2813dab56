#!/usr/bin/env bash
# Configures a build folder: cmake -S <repository> -B <folder> <options...>. A new folder is
# generated for Ninja when it is installed (it keeps both cores busy where make's recursive
# build leaves one idle); a folder that exists keeps the generator it was made with.
# Usage: tools/configure.sh <build-folder> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
exec cmake -S "$root" -B "$build" "${generator[@]}" "$@"
