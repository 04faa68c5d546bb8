#!/bin/sh
# Runs a WinHTTP test program beside a local HTTPS server:
#
#   tests/windows/https/run.sh WORK-DIR EMULATOR... PROGRAM
#
# Makes a test CA and a server certificate for localhost and 127.0.0.1
# (tests/updates/make_certs.sh) in WORK-DIR, starts tests/updates/https_server.py
# over WORK-DIR/root, and runs the program with PLENAVO_TEST_HTTPS_PORT,
# PLENAVO_TEST_CERTS (the certificate folder) and PLENAVO_TEST_ROOT (the served
# folder) in its environment. The server ends with the program.
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$1
shift
rm -rf "$work"
mkdir -p "$work/root" || exit 2
sh "$root/tests/updates/make_certs.sh" "$work/certs" localhost || { echo "could not make test certificates"; exit 2; }
/usr/bin/python3 "$root/tests/updates/https_server.py" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
    --root "$work/root" >"$work/port" 2>"$work/server.log" </dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
tries=0
while [ ! -s "$work/port" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -s "$work/port" ] || { echo "the HTTPS server did not start:"; cat "$work/server.log"; exit 2; }
PLENAVO_TEST_HTTPS_PORT=$(head -n 1 "$work/port")
PLENAVO_TEST_CERTS=$work/certs
PLENAVO_TEST_ROOT=$work/root
export PLENAVO_TEST_HTTPS_PORT PLENAVO_TEST_CERTS PLENAVO_TEST_ROOT
"$@"
