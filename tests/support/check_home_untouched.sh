#!/bin/sh
# Fails, listing what it finds, when anything was written into a home folder that was given
# empty to a run (.ci/run gives its passes one: HOME and the XDG folders point into it).
# Usage: check_home_untouched.sh FOLDER WHAT-RAN
set -eu
written=$(cd "$1" && find . -mindepth 1 | sort)
if [ -n "$written" ]; then
    echo "FAIL: the $2 wrote into the user's folders (HOME, XDG_*):" >&2
    echo "$written" | head -40 >&2
    exit 1
fi
