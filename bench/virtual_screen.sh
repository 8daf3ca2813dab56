# Sourced by the window benchmarks: puts the window on a virtual screen when Xvfb is there, as a
# technician's would be drawn, else on Qt's offscreen platform.
# start_virtual_screen DIR: Xvfb picks a free display and writes its number to DIR/display once
# it accepts clients; its process id is added to the caller's `pids` array for its cleanup.
start_virtual_screen() {
    local dir="$1"
    if command -v Xvfb >/dev/null; then
        Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$dir/display" >/dev/null 2>&1 &
        pids+=($!)
        for _ in $(seq 50); do
            [ -s "$dir/display" ] && break
            sleep 0.1
        done
        [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; return 1; }
        export DISPLAY=":$(head -n1 "$dir/display")"
    else
        export QT_QPA_PLATFORM=offscreen
    fi
}
