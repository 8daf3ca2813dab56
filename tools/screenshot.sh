#!/usr/bin/env bash
# Screenshots of the program's window under Xvfb, driven with xdotool.
#
# Usage:
#   tools/screenshot.sh pages OUTDIR [PROGRAM]   every page (0..5) in Chinese and English, port
#                                                closed: OUTDIR/page<N>-<zh|en>.png
#                                                (PROGRAM defaults to build/sensor-assistant)
#   tools/screenshot.sh compare DIR_A DIR_B      differing pixels of every same-named image;
#                                                exit 1 if any pair differs
#   tools/screenshot.sh main-window [OUT]        docs/main-window.png      (demo; OUT relative
#                                                to the repository, as the defaults)
#   tools/screenshot.sh main-window-en [OUT]     docs/main-window-en.png   (demo)
#   tools/screenshot.sh modbus [OUT]             docs/modbus-page.png      (demo)
#   tools/screenshot.sh parameter [OUT]          docs/parameter-page.png   (demo)
#   tools/screenshot.sh upgrade [OUT]            docs/upgrade-page.png     (demo)
#   tools/screenshot.sh wave [OUT]               docs/wave-page.png        (demo)
#   tools/screenshot.sh serial [OUT]             docs/serial-page.png      (demo)
#   tools/screenshot.sh trend [OUT]              docs/trend-window.png     (demo)
#   tools/screenshot.sh search [OUT]             docs/search-dialog.png    (demo)
#   tools/screenshot.sh search-en [OUT]          docs/search-dialog-en.png (demo)
#
# The README pictures are taken from the demo (built here if needed), its first simulated
# sensor opened. Their clicks are made at positions of the current layout (window
# coordinates); update them when the layout moves. DEMO=path takes the pictures from that
# demo program instead of building build/sensor-assistant-demo.
#
# The page pictures are meant to be compared pixel for pixel between two builds: each is taken
# from a fresh start in an empty folder holding only a config.ini that selects the page and
# the language, under its own X server. There is no window manager, so the window never gets
# the keyboard focus (no blinking text cursor, no focus frame); the pointer is parked outside
# the window so that no widget shows a hover frame.
set -euo pipefail

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
root="$(cd "$(dirname "$0")/.." && pwd)"
title='V1.0.3.4'

usage() {
    sed -n '3,19p' "$self" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# ---- inside the X server ----------------------------------------------------------------

# The exit status of a step whose program found no display: under_x tries it again under
# another X server.
no_display=75

# Starts PROGRAM in the current folder and waits until its main window is mapped; sets
# $pid and $id. A program that ends because the X server did not admit it ends the step with
# $no_display.
start_program() {
    local errors
    errors=$(mktemp)
    "$1" >/dev/null 2>"$errors" &
    pid=$!
    id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) || true
        [ -n "$id" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
            if grep -q 'could not connect to display' "$errors"; then
                rm -f "$errors"
                exit "$no_display"
            fi
            break
        fi
        sleep 0.2
    done
    rm -f "$errors"
    if [ -z "$id" ]; then
        echo "no window named '$title' from $1" >&2
        kill "$pid" 2>/dev/null || true
        return 1
    fi
}

stop_program() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# One page picture: $1 program, $2 output file. Run in the folder holding config.ini.
x_page() {
    # The pointer starts in the middle of the screen, over the window: park it outside.
    xdotool mousemove 1279 1023
    start_program "$1"
    sleep 2
    xdotool mousemove 1279 1023
    sleep 0.5
    import -window "$id" "$2"
    stop_program
}

x_main_window() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 40 60 click 1; sleep 0.5    # page 测量值
    xdotool mousemove --window "$id" 709 663 click 1; sleep 1    # 设置
    local did
    did=$(xdotool search --onlyvisible --name '^设置$' | head -1)
    xdotool mousemove --window "$did" 200 25 click 1; sleep 0.5  # protocol box
    xdotool key Down; sleep 0.1; xdotool key Return; sleep 0.5   # 受控串口
    xdotool mousemove --window "$did" 222 355 click 1; sleep 3   # 确定
    import -window "$id" "$1"
    stop_program
}

# The search dialog in the middle of the Modbus address scan of the demo's first sensor; in
# English with LANGUAGE_SHOWN=en. The dialog's width follows its columns: the search button is
# found from its right edge.
x_search() {
    start_program "$demo"
    sleep 1
    local title_now='^搜索传感器$'
    if [ "${LANGUAGE_SHOWN:-zh}" = en ]; then
        xdotool mousemove --window "$id" 717 23 click 1; sleep 1     # English
        title_now='^Find Sensor$'
    fi
    xdotool mousemove --window "$id" 732 60 click 1; sleep 1        # 搜索传感器 (the tab row's corner)
    local did WIDTH
    did=$(xdotool search --onlyvisible --name "$title_now" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$did" | grep '^WIDTH=')"
    xdotool mousemove --window "$did" $((WIDTH - 175)) 127 click 1; sleep 6   # 搜索
    xdotool mousemove 1279 1023; sleep 0.3
    import -window "$did" "$1"
    stop_program
}

x_main_window_en() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 40 60 click 1; sleep 0.5    # page 测量值
    xdotool mousemove --window "$id" 717 23 click 1; sleep 1     # Enlish
    import -window "$id" "$1"
    stop_program
}

x_modbus() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5    # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 115 60 click 1; sleep 0.5    # page modbus协议
    xdotool mousemove --window "$id" 130 98 click 1; sleep 0.5    # model box
    xdotool key Return; sleep 2                                   # A02: the registers fill
    xdotool mousemove --window "$id" 344 248 click --repeat 2 --delay 80 1; sleep 1  # value of 200
    xdotool key ctrl+a; xdotool type 7; xdotool key Return; sleep 2  # 发送: echoed, read back
    import -window "$id" "$1"
    stop_program
}

x_parameter() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 212 60 click 1; sleep 0.8   # page 参数设置
    xdotool mousemove --window "$id" 288 133 click 1; sleep 1.5  # threshold 设置
    xdotool mousemove --window "$id" 72 373 click 1; sleep 3.5   # 确定: automatic selection
    import -window "$id" "$1"
    stop_program
}

x_upgrade() {
    local firmware="$PWD/firmware.bin"
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5    # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 322 133 click 1; sleep 1.5   # 查询
    xdotool mousemove --window "$id" 72 248 click 1; sleep 1.5    # 选择文件
    local fid
    fid=$(xdotool search --name '选择文件' | head -1)
    xdotool type --window "$fid" --delay 20 "$firmware"; sleep 0.3
    xdotool key --window "$fid" Return; sleep 1
    xdotool mousemove --window "$id" 311 291 click 1; sleep 0.3   # 调速
    xdotool mousemove --window "$id" 125 281 click 1; sleep 0.2   # the speed slider
    xdotool key End; sleep 0.3                                     # 高
    xdotool mousemove --window "$id" 709 334 click 1; sleep 3     # 下载
    import -window "$id" "$1"
    sleep 6
    stop_program
}

x_wave() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 442 60 click 1; sleep 6     # page 波形显示: identity, waveform
    import -window "$id" "$1"
    stop_program
}

x_serial() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口 (first port: the sensor)
    xdotool mousemove --window "$id" 289 60 click 1; sleep 0.5   # page 串口助手
    xdotool mousemove --window "$id" 210 580 click 1; sleep 0.2  # send box
    xdotool type --delay 20 'hello sensor'
    xdotool mousemove --window "$id" 571 498 click 1; sleep 4    # 发送: as text
    xdotool mousemove --window "$id" 576 167 click 1; sleep 0.2  # HEX显示
    xdotool mousemove --window "$id" 401 532 click 1; sleep 0.2  # HEX发送
    xdotool mousemove --window "$id" 401 633 click 1; sleep 0.2  # 末尾加校验
    xdotool mousemove --window "$id" 662 633 click 1; sleep 0.5  # checksum box
    xdotool key Down; sleep 0.1; xdotool key Return; sleep 0.3  # ModbusCRC16
    xdotool mousemove --window "$id" 210 580 click 1; xdotool key ctrl+a
    xdotool type --delay 20 '01 03 01 00 00 01'
    xdotool mousemove --window "$id" 571 498 click 1; sleep 1    # 发送: the CRC appended
    xdotool mousemove --window "$id" 576 230 click 1; sleep 0.2  # 接收到停止
    xdotool mousemove --window "$id" 658 263 click 1; xdotool key ctrl+a
    xdotool type --delay 20 '01 03 02 00 01 79 84'               # the answer to stop on
    xdotool mousemove --window "$id" 571 565 click 1; xdotool key ctrl+a
    xdotool type --delay 20 '500'                                # period
    xdotool mousemove --window "$id" 401 565 click 1; sleep 1.8  # 定时发送: distances come back
    xdotool mousemove --window "$id" 401 565 click 1; sleep 0.5  # stopped by hand
    xdotool mousemove --window "$id" 210 580 click 1; xdotool key ctrl+a
    xdotool type --delay 20 '01 03 02 00 00 01'
    xdotool mousemove --window "$id" 401 565 click 1; sleep 2    # 定时发送: stops on the answer
    import -window "$id" "$1"
    stop_program
}

x_trend() {
    start_program "$demo"
    sleep 1
    xdotool mousemove --window "$id" 88 23 click 1; sleep 0.5  # port box
    xdotool key Down Down Down Return; sleep 0.5                 # the fourth sensor: four-auto
    xdotool mousemove --window "$id" 520 23 click 1; sleep 0.5   # 打开串口
    xdotool mousemove --window "$id" 40 60 click 1; sleep 0.5    # page 测量值
    xdotool mousemove --window "$id" 709 663 click 1; sleep 1    # 设置
    local did
    did=$(xdotool search --onlyvisible --name '^设置$' | head -1)
    xdotool mousemove --window "$did" 200 25 click 1; sleep 0.5  # protocol box
    xdotool key Down Down Down Down Return; sleep 0.5            # 一拖四自动
    xdotool mousemove --window "$did" 222 355 click 1; sleep 1   # 确定
    if [ -n "${PROBE:-}" ]; then import -window "$id" "$1"; stop_program; return; fi
    xdotool mousemove --window "$id" 240 663 click 1; sleep 1          # 趋势图
    local tid
    tid=$(xdotool search --onlyvisible --name '^趋势图$' | head -1)
    xdotool mousemove 1279 1023
    sleep 40
    import -window "$tid" "$1"
    stop_program
}

# ---- outside --------------------------------------------------------------------------------

# Starts an X server that chooses a free display itself (-displayfd) and admits only clients
# holding the cookie in $x/client; sets $server and $display. Fails if the server does not
# come up or does not answer a client.
#
# Choosing the number by its lock file, as xvfb-run -a does, races with a server still
# shutting down on that number and with anyone else's server starting at the same moment: the
# program then finds no display, and Qt ends it (abort) before it has a window. Even a server
# that reported its display and answered a client has now and then (a few starts in a hundred,
# with other servers starting beside it) not admitted the program a moment later; under_x
# takes such a step again.
start_x() {
    local x=$1 cookie
    rm -f "$x/server" "$x/client" "$x/display"
    touch "$x/server" "$x/client"
    cookie=$(mcookie)
    # The server reads every cookie in its file, whatever display the entry names.
    xauth -q -f "$x/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$x/server" \
        3>"$x/display" >>"$x/log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [ -s "$x/display" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$x/display" ] || return 1
    display=":$(head -n1 "$x/display")"
    xauth -q -f "$x/client" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
    DISPLAY="$display" XAUTHORITY="$x/client" xdpyinfo >/dev/null 2>&1
}

stop_x() {
    if [ -n "${server:-}" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    server=
}

# Runs one of the x_* steps under a fresh X server of its own, which has ended before the
# next one starts: $1 step, the rest its arguments. A step whose program was not admitted by
# the server is run again under another (at most three times).
under_x() {
    local attempt status=0
    for attempt in 1 2 3; do
        status=0
        x_session "$@" || status=$?
        [ "$status" -eq "$no_display" ] || return "$status"
        echo "the X server did not admit the program (attempt $attempt); trying another" >&2
    done
    return "$status"
}

x_session() {
    local x status=0 server= display= tries
    x=$(mktemp -d)
    for tries in 1 2 3; do
        start_x "$x" && break
        stop_x
    done
    if [ -z "$server" ]; then
        echo "Xvfb did not start:" >&2
        cat "$x/log" >&2
        rm -rf "$x"
        return 1
    fi
    DISPLAY="$display" XAUTHORITY="$x/client" "$self" __x "$@" || status=$?
    stop_x
    rm -rf "$x"
    return "$status"
}

deps() {
    "$root/tools/install-deps.sh" --with-x
}

cmd_pages() {
    [ $# -ge 1 ] && [ $# -le 2 ] || usage
    mkdir -p "$1"
    local out program
    out="$(cd "$1" && pwd)"
    program="${2:-$root/build/sensor-assistant}"
    if [[ "$program" == */* ]]; then
        program=$(realpath -ms -- "$program")
    else
        program=$(command -v -- "$program" || echo "$program")
    fi
    [ -x "$program" ] || { echo "not a program: $program" >&2; exit 1; }
    deps
    local page lang english work
    for page in 0 1 2 3 4 5; do
        for lang in zh en; do
            [ "$lang" = en ] && english=true || english=false
            work=$(mktemp -d)
            printf '[General]\nlanguage_set=%s\ntab_num=%s\n' "$english" "$page" >"$work/config.ini"
            (cd "$work" && under_x x_page "$program" "$out/page$page-$lang.png")
            rm -rf "$work"
            echo "wrote $out/page$page-$lang.png"
        done
    done
}

cmd_compare() {
    [ $# -eq 2 ] || usage
    local a b name n status=0 found=0
    for a in "$1"/*.png; do
        [ -e "$a" ] || continue
        found=1
        name=$(basename "$a")
        b="$2/$name"
        if [ ! -e "$b" ]; then
            echo "$name: missing in $2"
            status=1
            continue
        fi
        # compare prints the count on stderr and exits 1 when the images differ.
        n=$(compare -metric AE "$a" "$b" null: 2>&1) || true
        echo "$name: $n"
        [ "$n" = 0 ] || status=1
    done
    for b in "$2"/*.png; do
        [ -e "$b" ] || continue
        [ -e "$1/$(basename "$b")" ] || { echo "$(basename "$b"): missing in $1"; status=1; }
    done
    [ $found = 1 ] || { echo "no images in $1"; status=1; }
    return $status
}

# A README picture from the demo: $1 step, $2 default output, $3 optional output. The step
# runs in a fresh folder, which cmd_doc may prepare through $prepare.
cmd_doc() {
    local step=$1 out="$root/${3:-$2}"
    [ -n "${3:-}" ] && [[ "$3" == /* ]] && out="$3"
    deps
    if [ -z "${DEMO:-}" ]; then
        cmake --build "$root/build" --target sensor-assistant-demo >/dev/null
        demo="$root/build/sensor-assistant-demo"
    else
        demo=$(realpath -ms -- "$DEMO")
    fi
    export demo
    mkdir -p "$(dirname "$out")"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    [ -n "${prepare:-}" ] && "$prepare" "$work"
    (cd "$work" && under_x "$step" "$out")
    echo "wrote $out"
}

# The simulated sensor's registers, as the sample model the demo also puts into ./setup.
prepare_modbus() {
    mkdir -p "$1/setup"
    cp "$root/data/models/__A02__.inf" "$1/setup/"
}

# A 64 KiB image to upgrade with.
prepare_upgrade() {
    head -c 65536 /dev/urandom >"$1/firmware.bin"
}

[ $# -ge 1 ] || usage
sub=$1
shift
case "$sub" in
    __x)
        step=$1
        shift
        # Whatever happens, the program does not outlive the step.
        trap 'if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; fi' EXIT
        # The README steps go on past a failed click, as a person at the keyboard would;
        # a page picture that cannot be taken is an error.
        [ "$step" = x_page ] || set +e
        "$step" "$@"
        ;;
    pages) cmd_pages "$@" ;;
    compare) cmd_compare "$@" ;;
    main-window) cmd_doc x_main_window docs/main-window.png "$@" ;;
    main-window-en) cmd_doc x_main_window_en docs/main-window-en.png "$@" ;;
    modbus) prepare=prepare_modbus cmd_doc x_modbus docs/modbus-page.png "$@" ;;
    parameter) cmd_doc x_parameter docs/parameter-page.png "$@" ;;
    upgrade) prepare=prepare_upgrade cmd_doc x_upgrade docs/upgrade-page.png "$@" ;;
    wave) cmd_doc x_wave docs/wave-page.png "$@" ;;
    serial) cmd_doc x_serial docs/serial-page.png "$@" ;;
    trend) cmd_doc x_trend docs/trend-window.png "$@" ;;
    search) cmd_doc x_search docs/search-dialog.png "$@" ;;
    search-en) LANGUAGE_SHOWN=en cmd_doc x_search docs/search-dialog-en.png "$@" ;;
    *) usage ;;
esac
