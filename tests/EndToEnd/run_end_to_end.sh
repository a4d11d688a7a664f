#!/usr/bin/env bash
# Runs the end-to-end test program under a private session bus and a virtual X server, with the
# bus (and the services it starts, such as the keyring) in a home folder of their own, so the run
# leaves nothing in the caller's home. The program makes its own home folder for the application.
# Usage: run_end_to_end.sh PATH/TO/QuilletEndToEndTests [gtest arguments]
set -euo pipefail
program=$(realpath "$1")
shift
work=$(mktemp -d /tmp/quillet-e2e-bus.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share
export XDG_CACHE_HOME=$work/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- "$(dirname "$0")/../with_x_server.sh" "$program" "$@"
