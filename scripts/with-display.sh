#!/usr/bin/env bash
# Runs a command with an X display: the one set in DISPLAY, or an Xvfb
# server started here on a free display number and stopped by its own
# process id when the command ends. VEX_XVFB_SCREEN sets that server's
# screen (default 1280x1024x24).
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

num=99
while [ -e "/tmp/.X${num}-lock" ] || [ -e "/tmp/.X11-unix/X${num}" ]; do
    num=$((num + 1))
done
Xvfb ":${num}" -screen 0 "${VEX_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":${num}"
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${num}" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-display: Xvfb failed to start on :${num}" >&2
        exit 1
    fi
    sleep 0.1
done
"$@"
