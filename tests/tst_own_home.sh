#!/bin/sh
# The tests' home folders: a test run through own_home.sh writes its HOME and XDG folders into
# the folder it is given, finds nothing of an earlier run there, and leaves the caller's home
# as it was; and CI's check finds a file written into a home that was given empty.
set -eu
support=$(cd "$(dirname "$0")/support" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/outer"
export HOME="$work/outer" XDG_CONFIG_HOME="$work/outer/c" XDG_DATA_HOME="$work/outer/d"
export XDG_STATE_HOME="$work/outer/s" XDG_CACHE_HOME="$work/outer/k"

# Each folder a test may write to, and where it must land.
write_all='for v in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"; do
               mkdir -p "$v" && echo x >"$v/written"; done'
"$support/own_home.sh" "$work/test" sh -c "$write_all"
for path in written .config/written .local/share/written .local/state/written .cache/written; do
    [ -f "$work/test/$path" ] || fail "$path did not land in the test's home"
done
"$support/check_home_untouched.sh" "$work/outer" "test" || fail "the test wrote into the caller's home"

# A second run starts empty: nothing of the first reaches it.
"$support/own_home.sh" "$work/test" sh -c '[ -z "$(ls -A "$HOME")" ]' ||
    fail "the second run found what the first left"

# The exit status is the test's own.
set +e
"$support/own_home.sh" "$work/test" sh -c 'exit 3'
status=$?
set -e
[ "$status" = 3 ] || fail "exit status $status, not the test's 3"

# CI's check: silent on an empty home; fails on what a pass left, and names it.
mkdir -p "$work/ci"
"$support/check_home_untouched.sh" "$work/ci" "pass" || fail "an empty home was not accepted"
mkdir -p "$work/ci/.local/state/sensor-cli/upgrade"
echo '{}' >"$work/ci/.local/state/sensor-cli/upgrade/ttyUSB0.json"
if "$support/check_home_untouched.sh" "$work/ci" "pass" 2>"$work/listed"; then
    fail "a file left in the home was not found"
fi
grep -q "upgrade/ttyUSB0.json" "$work/listed" || fail "the check did not name the file"
echo "ok"
