#!/usr/bin/env bash
# Refreshes docs/main-window.png: the real program's main window under Xvfb.
# Usage: tools/screenshot.sh [program] [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --with-x
program="${1:-build/sensor-assistant}"
out="${2:-docs/main-window.png}"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  cd '$work' && ./$(basename "$program") >/dev/null 2>&1 &
  pid=\$!
  for i in \$(seq 50); do
    id=\$(xwininfo -root -tree 2>/dev/null | grep -m1 'V1.0.3.4' | awk '{print \$1}')
    [ -n \"\$id\" ] && break
    sleep 0.2
  done
  sleep 1.5
  import -window \"\$id\" '$PWD/$out'
  kill \$pid
"
echo "wrote $out"
