#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and exits with the command's status.
# Usage: with_x_server.sh [--screen WxHxD] COMMAND [ARGS...]
#
# The server picks a free display number itself and reports it (-displayfd), so any number of
# these can start at the same moment. (Probing the lock files for a free number, as xvfb-run -a
# does, lets two runs started together pick one number; the client of the run whose server lost
# then reaches the other run's server and is refused.) Clients get a cookie of their own in a
# private authority file; the server and the file go when the command ends or the run is stopped.
set -euo pipefail
screen=1400x900x24
if [[ ${1:-} == --screen ]]; then
    screen=$2
    shift 2
fi
if [[ $# -eq 0 ]]; then
    echo "usage: with_x_server.sh [--screen WxHxD] COMMAND [ARGS...]" >&2
    exit 2
fi

work=$(mktemp -d -t quillet-x.XXXXXX)
server=
child=
finish() {
    [[ -n $child ]] && kill "$child" 2>/dev/null
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server loads every cookie of its file whatever display an entry names; the entry the
# clients look up, for the display the server picked, is added once that number is known.
cookie=$(mcookie)
export XAUTHORITY=$work/Xauthority
: >"$XAUTHORITY"
xauth -q add :0 . "$cookie"
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" -screen 0 "$screen" \
    3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
number=
read -r -t 60 number <"$work/display" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "with_x_server.sh: the virtual X server did not start" >&2
    cat "$work/server.log" >&2
    exit 1
fi
xauth -q add ":$number" . "$cookie"
export DISPLAY=:$number

# In the background, so that a stop reaches the traps at once instead of after the command.
status=0
"$@" <&0 &
child=$!
wait "$child" || status=$?
child=
exit "$status"
