#!/usr/bin/env bash
# Refreshes docs/parameter-page.png: the demo program under Xvfb, its first simulated sensor
# opened, the threshold set, an automatic frequency selection shot while the sensor selects.
# The clicks are made with xdotool at positions of the current layout; update them when the
# layout moves.
# Usage: tools/screenshot_parameter.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --with-x
if ! command -v xdotool >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool x11-utils
fi
cmake --build build --target sensor-assistant-demo >/dev/null
out="$PWD/${1:-docs/parameter-page.png}"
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
xdotool mousemove --window \$id 212 60 click 1; sleep 0.8   # page 参数设置
xdotool mousemove --window \$id 288 133 click 1; sleep 1.5  # threshold 设置
xdotool mousemove --window \$id 72 373 click 1; sleep 3.5   # 确定: automatic selection
import -window \$id "$out"
kill \$pid
SHOT
chmod +x "$work/shoot.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shoot.sh"
echo "wrote $out"
