#!/usr/bin/env bash
# Refreshes docs/modbus-page.png: the demo program under Xvfb in a folder with one model file
# (the simulated sensor's built-in registers), its first simulated sensor opened, the model
# chosen on the register page, and register 200 written with 7 through the write dialog.
# The clicks are made with xdotool at positions of the current layout; update them when the
# layout moves.
# Usage: tools/screenshot_modbus.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --with-x
if ! command -v xdotool >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool x11-utils
fi
cmake --build build --target sensor-assistant-demo >/dev/null
out="$PWD/${1:-docs/modbus-page.png}"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/setup"
cat > "$work/setup/__A02__.inf" <<'MODEL'
[General]
col=3
row=7
reg0rw=只读
reg0value=100
reg0name=处理值
reg1rw=只读
reg1value=101
reg1name=实时值
reg2rw=只读
reg2value=102
reg2name=温度
reg3rw=读写
reg3value=200
reg3name=从机地址
reg4rw=读写
reg4value=201
reg4name=波特率代码
reg5rw=读写
reg5value=202
reg5name=量程
reg6rw=读写
reg6value=203
reg6name=滤波等级
MODEL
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
xdotool mousemove --window \$id 115 60 click 1; sleep 0.5    # page modbus协议
xdotool mousemove --window \$id 130 98 click 1; sleep 0.5    # model box
xdotool key Return; sleep 2                                  # A02: the registers fill
xdotool mousemove --window \$id 344 248 click --repeat 2 --delay 80 1; sleep 1  # value of 200
xdotool key ctrl+a; xdotool type 7; xdotool key Return; sleep 2  # 发送: echoed, read back
import -window \$id "$out"
kill \$pid
SHOT
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shoot.sh"
echo "wrote $out"
