#!/usr/bin/env bash
# Refreshes docs/upgrade-page.png: the demo program under Xvfb, its first simulated sensor
# opened, the version queried, a 64 KiB image chosen and upgraded with the speed change to
# 115200, shot mid-transfer. The clicks are made with xdotool at positions of the current
# layout; update them when the layout moves.
# Usage: tools/screenshot_upgrade.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --with-x
if ! command -v xdotool >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool x11-utils
fi
cmake --build build --target sensor-assistant-demo >/dev/null
out="$PWD/${1:-docs/upgrade-page.png}"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 65536 /dev/urandom > "$work/firmware.bin"
cat > "$work/shoot.sh" <<SHOT
#!/bin/bash
cd "$work"
"$PWD/build/sensor-assistant-demo" >/dev/null 2>&1 &
pid=\$!
for i in \$(seq 50); do
    id=\$(xdotool search --name 'V1.0.3.4' 2>/dev/null | head -1); [ -n "\$id" ] && break; sleep 0.2
done
sleep 1
xdotool mousemove --window \$id 520 23 click 1; sleep 0.5    # 打开串口 (first port: the sensor)
xdotool mousemove --window \$id 322 133 click 1; sleep 1.5   # 查询
xdotool mousemove --window \$id 72 248 click 1; sleep 1.5    # 选择文件
fid=\$(xdotool search --name '选择文件' | head -1)
xdotool type --window \$fid --delay 20 "$work/firmware.bin"; sleep 0.3
xdotool key --window \$fid Return; sleep 1
xdotool mousemove --window \$id 311 291 click 1; sleep 0.3   # 调速
xdotool mousemove --window \$id 125 281 click 1; sleep 0.2   # the speed slider
xdotool key End; sleep 0.3                                    # 高
xdotool mousemove --window \$id 709 334 click 1; sleep 3     # 下载
import -window \$id "$out"
sleep 6
kill \$pid
SHOT
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shoot.sh"
echo "wrote $out"
