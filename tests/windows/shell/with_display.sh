#!/bin/sh
# Runs a Windows program under Wine with a display of its own:
#
#   with_display.sh WINE-RUN PREFIX PROGRAM [ARG...]
#
# Wine makes no window without an X display, and the desktop process a
# prefix's wineserver starts keeps the display it first saw. So the program
# gets a private Xvfb on a number nobody uses and a prefix of its own, whose
# wineserver is ended (only that prefix's) before the display goes away.
set -u
wine_run=$1
prefix=$2
shift 2
command -v Xvfb >/dev/null 2>&1 || { echo "missing Xvfb (package xvfb)"; exit 2; }
n=71
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
stop() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    kill "$xvfb" 2>/dev/null
}
trap stop EXIT
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
# A server left from an earlier run may hold a display that is gone.
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
DISPLAY=":$n" "$wine_run" "$prefix" "$@"
