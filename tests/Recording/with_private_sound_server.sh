#!/usr/bin/env bash
# Runs a test program against a sound server of its own: a private PulseAudio daemon (own runtime
# folder, no default script, never exiting while idle) with a null sink to play into and a pipe
# source, 16-bit 16 kHz mono, as the default microphone. The program finds the pipe's path in
# QUILLET_TEST_PIPE_SOURCE. The daemon is stopped when the program ends.
#
# Where no such daemon can start the run is skipped (exit 77) with the reason, unless
# QUILLET_REQUIRE_SOUND_SERVER is set (CI), where it fails.
set -uo pipefail

skip() {
    echo "跳过：$1" >&2
    [[ -n "${QUILLET_REQUIRE_SOUND_SERVER:-}" ]] && exit 1
    exit 77
}

command -v pulseaudio >/dev/null || skip "没有 pulseaudio（scripts/setup.sh 会安装）"
command -v pactl >/dev/null || skip "没有 pactl"

runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime HOME=$runtime PULSE_RUNTIME_PATH=$runtime/pulse PULSE_STATE_PATH=$runtime/state
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
export QUILLET_TEST_PIPE_SOURCE=$runtime/microphone.fifo
# The server's socket is named outright and open to any client of this user: programs run under
# this script may move HOME, where a client would otherwise look for the server's cookie.
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
stop() {
    pulseaudio --kill >/dev/null 2>&1
    rm -rf "$runtime"
}
trap stop EXIT

pulseaudio -D -n --exit-idle-time=-1 --log-target=file:"$runtime/pulseaudio.log" \
    -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink sink_name=quillet_null" \
    -L "module-pipe-source source_name=quillet_pipe file=$QUILLET_TEST_PIPE_SOURCE format=s16le rate=16000 channels=1" \
    || skip "私有 PulseAudio 启动失败：$(tail -3 "$runtime/pulseaudio.log" 2>/dev/null)"
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || skip "私有 PulseAudio 没有应答：$(tail -3 "$runtime/pulseaudio.log" 2>/dev/null)"
pactl set-default-source quillet_pipe && pactl set-default-sink quillet_null || skip "无法设置默认设备"
[[ -p $QUILLET_TEST_PIPE_SOURCE ]] || skip "管道音源没有建立"

"$@"
