#!/bin/sh
# Runs one test with a home folder of its own: HOME and the XDG folders (configuration, data,
# state, cache) point into FOLDER, emptied first, so that nothing a test writes there reaches
# the user's own folders and nothing left by an earlier run reaches the test. The folder stays
# after the run, for a look at what the test left.
# Usage: own_home.sh FOLDER COMMAND [ARGUMENTS...]
set -eu
home=$1
shift
rm -rf -- "$home"
mkdir -p -- "$home"
HOME=$home
XDG_CONFIG_HOME=$home/.config
XDG_DATA_HOME=$home/.local/share
XDG_STATE_HOME=$home/.local/state
XDG_CACHE_HOME=$home/.cache
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
exec "$@"
