#!/bin/sh
# Windows adapter tests: cross-compile every tests/windows/*_test.cpp with
# mingw-w64 and run each under Wine in a private prefix.
#
#   tests/windows/run.sh [build-dir] [test-name...]
#
# build-dir defaults to build-windows (relative paths are taken from the
# repository root). A test lists the sources it needs, repository-relative,
# on a comment among its first lines:
#   // wine-sources: src/main/autostart/autostart_registry.cpp src/main/platform/windows/registry_win32.cpp
# and may add compiler or linker flags (libraries, say) on another:
#   // wine-flags: -lshell32
# A test that talks to a local HTTPS server says so on a third line:
#   // wine-https-server
# The runner then makes a test CA and a server certificate for localhost
# (tests/updates/make_certs.sh), starts tests/updates/https_server.py over a
# folder of files, and passes PLENAVO_TEST_HTTPS_PORT, PLENAVO_TEST_CERTS (the
# certificate folder) and PLENAVO_TEST_ROOT (the served folder) to the test.
# A test prints what failed and exits non-zero. One line per test is printed,
# then "N passed, M failed"; the exit status is non-zero when any failed.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-windows}
[ $# -gt 0 ] && shift
case $build in /*) ;; *) build=$root/$build ;; esac
out=$build/wine-tests
mkdir -p "$out" || exit 2

cxx=${PLENAVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "missing $cxx (package g++-mingw-w64-x86-64-posix)"; exit 2
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "missing wine"; exit 2
fi

# A prefix of our own, made once and reused: the first start takes seconds.
# No display is needed; Mono and Gecko are not wanted, so their installers
# are switched off instead of prompting.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    wine wineboot --init >"$out/wineboot.log" 2>&1
    wineserver -w
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "could not create the Wine prefix:"; cat "$out/wineboot.log"; exit 2
    fi
fi

passed=0
failed=0
for src in "$root"/tests/windows/*_test.cpp; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .cpp)
    if [ $# -gt 0 ]; then
        want=no
        for n in "$@"; do [ "$n" = "$name" ] && want=yes; done
        [ $want = yes ] || continue
    fi
    sources=$(head -n 10 "$src" | sed -n 's|^// wine-sources:||p' | head -n 1)
    flags=$(head -n 10 "$src" | sed -n 's|^// wine-flags:||p' | head -n 1)
    extra=""
    for s in $sources; do extra="$extra $root/$s"; done
    unicode=""
    grep -q 'wmain\|wWinMain' "$src" && unicode=-municode
    exe=$out/$name.exe
    # shellcheck disable=SC2086
    if ! "$cxx" -std=c++23 -O1 -g0 -Wall -Wextra -static $unicode -I"$root/src/main" \
            -o "$exe" "$src" $extra $flags >"$out/$name.build.log" 2>&1; then
        echo "FAIL $name (does not compile)"
        sed 's/^/    /' "$out/$name.build.log" | head -n 40
        failed=$((failed + 1))
        continue
    fi
    server_pid=""
    if head -n 10 "$src" | grep -q '^// wine-https-server'; then
        work=$out/$name.https
        rm -rf "$work"; mkdir -p "$work/root"
        if ! sh "$root/tests/updates/make_certs.sh" "$work/certs" localhost; then
            echo "FAIL $name (could not make test certificates)"; failed=$((failed + 1)); continue
        fi
        /usr/bin/python3 "$root/tests/updates/https_server.py" --cert "$work/certs/server.pem" \
            --key "$work/certs/server.key" --root "$work/root" >"$work/port" 2>"$work/server.log" &
        server_pid=$!
        tries=0
        while [ ! -s "$work/port" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
        export PLENAVO_TEST_HTTPS_PORT="$(head -n 1 "$work/port")"
        export PLENAVO_TEST_CERTS="$work/certs" PLENAVO_TEST_ROOT="$work/root"
    fi
    timeout 300 wine "$exe" >"$out/$name.log" 2>&1
    rc=$?
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
        unset PLENAVO_TEST_HTTPS_PORT PLENAVO_TEST_CERTS PLENAVO_TEST_ROOT
    fi
    if [ $rc -eq 0 ]; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name (exit $rc)"
        sed 's/^/    /' "$out/$name.log"
        failed=$((failed + 1))
    fi
done

# Let this prefix's wineserver finish before we return, so nothing of ours
# outlives the run.
wineserver -w
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
