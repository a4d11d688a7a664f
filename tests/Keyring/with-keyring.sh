#!/bin/sh
# Runs a program against a real Secret Service: a keyring daemon of its own, on the session
# bus dbus-run-session gives this run, with its keyrings in a temporary home that is removed
# afterwards. Usage: dbus-run-session -- with-keyring.sh PROGRAM [ARGUMENT...]
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
# The login keyring is created with this password and left unlocked; the daemon prints its
# environment, which the program does not need.
printf '%s' "test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
