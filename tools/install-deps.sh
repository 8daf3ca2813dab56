#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when missing.
# Usage: tools/install-deps.sh [--with-tests] [--with-package] [--with-x] [--with-fuzz] [--with-bench]
set -euo pipefail

# What building and running the program need (./run.sh); the groups below add to it.
packages=(cmake make ninja-build g++ lld pkg-config qtbase5-dev libqt5serialport5-dev libqcustomplot-dev
          fonts-noto-cjk)
package_tools=(dpkg-dev file)
for option in "$@"; do
    case "$option" in
        # building the Debian package (cpack: dpkg-shlibdeps, dpkg-deb)
        --with-package) packages+=("${package_tools[@]}") ;;
        # the tests (./test.sh): the serial device server the network-port tests run on
        # loopback, checking the installed tree, building the Debian package and checking it,
        # and groff, which reads each man page in the option tables' test
        --with-tests) packages+=(ser2net desktop-file-utils appstream lintian groff-base "${package_tools[@]}") ;;
        --with-x) packages+=(xvfb xauth x11-apps x11-utils xdotool imagemagick) ;;
        # the fuzz targets: clang, and compiler-rt for libFuzzer and the sanitizers' runtimes
        --with-fuzz) packages+=(clang libclang-rt-dev) ;;
        # bench/side_by_side.py (windows under Xvfb, system calls counted by strace) and
        # bench/plot_cpu.py (which draws without matplotlib too, more plainly); bench_cli_network
        # runs ser2net
        --with-bench) packages+=(xvfb xauth strace python3 python3-matplotlib ser2net) ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo_cmd=(sudo)
    else
        echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
        echo "Run as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
