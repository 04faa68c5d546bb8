#!/bin/sh
# Peak memory of a manual update check that is refused for its signature: the
# manifest offers a package (which the host would send without end) with a
# signature that is not minisign text. Prints the figure of this tree's update
# code and, with --before COMMIT, of that commit's, built the same way.
#   bench/verify/refused.sh [--before COMMIT]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
before=""
[ "${1:-}" = "--before" ] && before=$2
work=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

# The update code of a source tree, with the measuring program, built alone
# (the address helpers moved to window/ and the curl client to fetch/ over
# time; whichever the tree has).
build() {  # build SOURCE-TREE OUTPUT
    src=$1/src/main
    curl_client=$(ls "$src"/platform/linux/fetch/http_curl.cpp "$src"/platform/linux/http_curl.cpp 2>/dev/null | head -n1)
    g++ -std=c++23 -O2 -o "$2" -I"$src" -I"$src/platform/linux/fetch" -I"$src/platform/linux" \
        "$root/bench/verify/refused_check.cpp" \
        "$src"/updates/updater.cpp "$src"/updates/manifest.cpp "$src"/updates/minisign.cpp \
        "$src"/updates/semver.cpp "$src"/updates/check_flow.cpp "$src"/updates/http.cpp "$src"/text/*.cpp \
        "$curl_client" $(ls "$src"/window/page_address.cpp 2>/dev/null) $(pkg-config --cflags --libs libcurl libsodium gio-2.0)
}

sh "$root/tests/updates/make_certs.sh" "$work/certs" >/dev/null
mkdir "$work/root"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" </dev/null >/dev/null
/usr/bin/python3 "$root/tests/updates/https_server.py" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
    --root "$work/root" > "$work/port" &
server=$!
for i in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
sig=$(printf 'AAAA not a signature' | base64 -w0)
printf '{"version":"9.0.0","url":"https://127.0.0.1:%s/endless","signature":"%s"}' "$port" "$sig" \
    > "$work/root/latest.json"

measure() {  # measure LABEL SOURCE-TREE
    build "$2" "$work/refused_check"
    echo "$1:"
    "$work/refused_check" "https://127.0.0.1:$port/latest.json" "$work/certs/ca.pem" "$work/key.pub"
}

if [ -n "$before" ]; then
    mkdir "$work/before"
    git -C "$root" archive "$before" src | tar -x -C "$work/before"
    measure "before ($before)" "$work/before"
fi
measure "this tree" "$root"
