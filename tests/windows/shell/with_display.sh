#!/bin/sh
# Runs a command with a display: the caller's, or a private Xvfb one on a
# number nobody uses, stopped when the command ends.
#
#   with_display.sh COMMAND [ARG...]
set -u
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
command -v Xvfb >/dev/null 2>&1 || { echo "missing Xvfb (package xvfb)"; exit 2; }
n=71
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=":$n" "$@"
