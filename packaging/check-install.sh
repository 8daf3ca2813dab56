#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a user gets: the commands, the
# launcher that starts the program in a folder of its own, the menu entry, the icons and the
# AppStream file (validated by desktop-file-validate and appstreamcli; every installed command
# among its <provides>), the copyright file and the changelog, then builds the Debian package
# and checks its contents and dependencies, and that lintian finds no error in it.
# Usage: check-install.sh BUILD-FOLDER APP-ID
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps file cpack lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps.sh installs it)"
done

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for program in sensor-assistant sensor-assistant-demo sensor-sim sensor-cli sensor-assistant-launch; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
done
"$prefix/bin/sensor-sim" --help >/dev/null || fail "installed sensor-sim does not run"
"$prefix/bin/sensor-cli" --help >/dev/null || fail "installed sensor-cli does not run"
for program in sensor-assistant sensor-assistant-demo sensor-sim sensor-cli; do
    [ -s "$prefix/share/man/man1/$program.1.gz" ] || fail "man page of $program not installed"
    [ -s "$prefix/share/bash-completion/completions/$program" ] ||
        fail "bash completion of $program not installed"
done

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "desktop entry missing"
[ -f "$metainfo" ] || fail "metainfo missing"

echo "== desktop entry and metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -qx "Exec=sensor-assistant-launch" "$desktop" || fail "desktop entry does not start the launcher"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry names another icon"
grep -q "^Name\[zh_CN\]=" "$desktop" || fail "desktop entry has no Chinese name"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
# Software centres find a package by the commands it provides: every installed one is named.
for program in "$prefix"/bin/*; do
    grep -q "<binary>$(basename "$program")</binary>" "$metainfo" ||
        fail "metainfo does not provide $(basename "$program")"
done
for provided in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
    [ -x "$prefix/bin/$provided" ] || fail "metainfo provides $provided, which is not installed"
done

echo "== copyright and changelog"
doc=$prefix/share/doc/sensor-assistant
head -1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright is not in Debian's machine-readable format"
grep -q "^License: " "$doc/copyright" || fail "copyright names no license"
file -b "$doc/changelog.gz" | grep -q "^gzip compressed data, max compression" ||
    fail "changelog.gz is not compressed with gzip -9"
# The changelog's latest entry, the AppStream file's latest release and the package are one
# version.
changelog_version=$(zcat "$doc/changelog.gz" | sed -n '1s/^sensor-assistant (\([^)]*\)).*/\1/p')
[ -n "$changelog_version" ] || fail "changelog does not start with an entry for sensor-assistant"
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$changelog_version" = "$release_version" ] ||
    fail "changelog's latest version $changelog_version is not metainfo's $release_version"

echo "== icons"
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$png" ] || fail "icon ${size}x$size missing"
    file -b "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a ${size}px PNG"
done

echo "== sample models"
models=$prefix/share/sensor-assistant/models
for model in __A02__.inf __A05-RS485__.inf; do
    [ -f "$models/$model" ] || fail "sample model $model not installed"
done

echo "== launcher"
# A stand-in program beside a copy of the launcher reports where it was started.
mkdir -p "$work/launch/bin" "$work/launch/share/sensor-assistant"
cp "$prefix/bin/sensor-assistant-launch" "$work/launch/bin/"
cp -r "$models" "$work/launch/share/sensor-assistant/"
printf '#!/bin/sh\npwd > "$HOME/started-in"\n' >"$work/launch/bin/sensor-assistant"
chmod +x "$work/launch/bin/sensor-assistant"
launch_in() {  # HOME, expected folder
    rm -f "$1/started-in"
    HOME=$1 XDG_CONFIG_HOME= "$work/launch/bin/sensor-assistant-launch" || fail "launcher failed"
    [ -d "$2" ] || fail "launcher did not create $2"
    [ "$(cat "$1/started-in")" = "$2" ] || fail "program started in $(cat "$1/started-in"), not $2"
}
home=$work/home
mkdir -p "$home"
launch_in "$home" "$home/Documents/Sensor Assistant"
launch_in "$home" "$home/Documents/Sensor Assistant"  # second start: the folder is there
# The first start put the sample models into setup/; a model the user changed is never
# written over, and a folder with a model of the user's gets none.
started="$home/Documents/Sensor Assistant"
cmp -s "$models/__A02__.inf" "$started/setup/__A02__.inf" || fail "launcher did not put A02 into setup/"
[ -f "$started/setup/__A05-RS485__.inf" ] || fail "launcher did not put A05-RS485 into setup/"
echo changed >"$started/setup/__A02__.inf"
rm "$started/setup/__A05-RS485__.inf"
launch_in "$home" "$started"
[ "$(cat "$started/setup/__A02__.inf")" = changed ] || fail "launcher wrote over the user's model"
[ ! -e "$started/setup/__A05-RS485__.inf" ] || fail "launcher added a model beside the user's"
ls -A "$started/setup" | grep -q part && fail "launcher left a partial copy"
if command -v xdg-user-dir >/dev/null; then
    home=$work/home-zh
    mkdir -p "$home/.config"
    echo 'XDG_DOCUMENTS_DIR="$HOME/文档"' >"$home/.config/user-dirs.dirs"
    launch_in "$home" "$home/文档/Sensor Assistant"
fi
home=$work/home-ro
mkdir -p "$home/Documents"
touch "$home/Documents/Sensor Assistant"  # a file where the folder should be
if HOME=$home "$work/launch/bin/sensor-assistant-launch" 2>"$work/err"; then
    fail "launcher started the program without its folder"
fi
grep -q "cannot use the folder" "$work/err" || fail "launcher gave no reason"

echo "== Debian package"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log") ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in fonts-noto-cjk libqt5widgets5 libqt5serialport5 libqcustomplot libc6; do
    grep -q "$dep" <<<"$depends" || fail "package does not depend on $dep"
done
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/bin/sensor-assistant ./usr/bin/sensor-assistant-demo ./usr/bin/sensor-sim ./usr/bin/sensor-cli \
    ./usr/bin/sensor-assistant-launch ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$id.png \
    ./usr/share/sensor-assistant/models/__A02__.inf; do
    grep -q " $path\$" "$work/contents" || fail "package lacks $path"
done
if grep -q "tst_\|bench_" "$work/contents"; then
    fail "package holds tests or benchmarks"
fi
for path in ./usr/share/doc/sensor-assistant/copyright ./usr/share/doc/sensor-assistant/changelog.gz; do
    grep -q " $path\$" "$work/contents" || fail "package lacks $path"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$changelog_version" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) is not the changelog's $changelog_version"

echo "== lintian"
# Errors fail; warnings and notes are shown for a look.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian finds errors in the package"
echo "ok: $(basename "$deb")"
