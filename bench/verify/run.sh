#!/bin/sh
# Package verification figures: our verifier against `minisign -V` on the
# same 100 MiB package, and peak memory of download-and-verify over HTTPS.
#   bench/verify/run.sh [build-dir]     (builds the verify_bench target)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target verify_bench -j2 >/dev/null
bench=$build/tests/verify_bench
work=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/package.bin"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" </dev/null >/dev/null
minisign -S -s "$work/key.sec" -m "$work/package.bin" -t "timestamp:0	version:1.0.0" </dev/null >/dev/null

echo "package: 100 MiB, prehashed (ED) signature"
"$bench" verify "$work/package.bin" "$work/key.pub" "$work/package.bin.minisig" 3

best=""
for i in 1 2 3; do
    t0=$(date +%s.%N)
    minisign -V -q -p "$work/key.pub" -m "$work/package.bin" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
done
printf 'minisign_verify_seconds %.3f\n' "$best"

sh "$root/tests/updates/make_certs.sh" "$work/certs"
mkdir "$work/root" && ln "$work/package.bin" "$work/root/package.bin"
/usr/bin/python3 "$root/tests/updates/https_server.py" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
    --root "$work/root" > "$work/port" &
server=$!
for i in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
"$bench" download "https://127.0.0.1:$port/package.bin" "$work/certs/ca.pem" "$work/key.pub" \
    "$work/package.bin.minisig"
echo "limit_peak_rss_mib $((100 + 32))"
