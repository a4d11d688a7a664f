#!/usr/bin/env bash
# Starts the real program on an empty home folder, under a virtual X server when there is one
# (else offscreen) and a private session bus, and checks that it reaches the first-run page in
# its 1320 × 820 window "Quillet", that a second start hands its link over and ends with 0, that
# a file handed over the same way is shown in the reader's page, and
# that SIGTERM ends the first one with 0 and without an abort, and so does Ctrl+Q (退出).
# Usage: quillet_app_smoke.sh PATH/TO/quillet-app
set -euo pipefail
app=$(realpath "$1")
work=$(mktemp -d /tmp/quillet-smoke.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '# 一篇\n\n中文笔记\n' >"$HOME/note.md"

inner=$work/inner.sh
cat >"$inner" <<'INNER'
set -uo pipefail
app=$1 log=$2
fail() { echo "FAIL: $*"; cat "$log"; exit 1; }
waitFor() { # pattern, seconds
    for _ in $(seq 1 $(($2 * 10))); do grep -q "$1" "$log" && return 0; sleep 0.1; done
    return 1
}
"$app" >"$log" 2>&1 &
pid=$!
waitFor '显示页面：welcome' 90 || fail "the first-run page was not reached"
if [[ -n "${DISPLAY:-}" ]] && command -v xwininfo >/dev/null; then
    xwininfo -root -tree | grep '"Quillet": ("quillet-app"' | grep -q ' 1320x820+' ||
        { xwininfo -root -tree; fail "no 1320x820 window titled Quillet"; }
fi
second=0
timeout 30 "$app" 'quillet://search?q=中文' >/dev/null 2>&1 || second=$?
[[ $second -eq 0 ]] || fail "the second start ended with $second"
waitFor '收到另一次启动转交的 1 项' 10 || fail "the link did not reach the running instance"
# A file handed over opens in the reader: the line comes once the page has answered the render
# call over its channel.
timeout 30 "$app" "$HOME/note.md" >/dev/null 2>&1 || fail "the start with a file failed"
waitFor '阅读器显示文档：一篇' 60 || fail "the document did not reach the reader's page"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "SIGTERM ended the program with $status"
grep -Eq 'terminate called|Aborted|AddressSanitizer|runtime error' "$log" && fail "abnormal end"

# 退出 from the menu bar's key, where a desktop can send keys.
if [[ -n "${DISPLAY:-}" ]] && command -v xdotool >/dev/null; then
    : >"$log"
    "$app" >"$log" 2>&1 &
    pid=$!
    waitFor '显示页面：welcome' 90 || fail "the first-run page was not reached again"
    window=$(xdotool search --sync --onlyvisible --name '^Quillet$' | head -n1)
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+q
    status=0
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "Ctrl+Q did not end the program"; }
    wait "$pid" || status=$?
    [[ $status -eq 0 ]] || fail "Ctrl+Q ended the program with $status"
fi
echo "PASS"
INNER

log=$work/app.log
if command -v Xvfb >/dev/null; then
    "$(dirname "$0")/../with_x_server.sh" dbus-run-session -- bash "$inner" "$app" "$log"
else
    QT_QPA_PLATFORM=offscreen dbus-run-session -- bash "$inner" "$app" "$log"
fi
