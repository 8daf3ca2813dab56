#!/usr/bin/env bash
# Refreshes docs/main-window.png: the demo program under Xvfb, its first simulated sensor
# opened, the distance page reading it with the protocol "受控串口". The clicks are made with
# xdotool at positions of the current layout; update them when the layout moves.
# Usage: tools/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --with-x
if ! command -v xdotool >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool x11-utils
fi
cmake --build build --target sensor-assistant-demo >/dev/null
out="$PWD/${1:-docs/main-window.png}"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/shoot.sh" <<SHOT
#!/bin/bash
cd "$work"
"$PWD/build/sensor-assistant-demo" >/dev/null 2>&1 &
pid=\$!
for i in \$(seq 50); do
    id=\$(xdotool search --name 'V1.0.3.4' 2>/dev/null | head -1); [ -n "\$id" ] && break; sleep 0.2
done
sleep 1
xdotool mousemove --window \$id 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
xdotool mousemove --window \$id 40 60 click 1; sleep 0.5    # page 测量值
xdotool mousemove --window \$id 709 663 click 1; sleep 1    # 设置
did=\$(xdotool search --onlyvisible --name '^设置\$' | head -1)
xdotool mousemove --window \$did 200 25 click 1; sleep 0.5  # protocol box
xdotool key Down; sleep 0.1; xdotool key Return; sleep 0.5  # 受控串口
xdotool mousemove --window \$did 222 355 click 1; sleep 3   # 确定
import -window \$id "$out"
kill \$pid
SHOT
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shoot.sh"
echo "wrote $out"
