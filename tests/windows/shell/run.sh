#!/bin/sh
# The Windows shell under Wine against the WebView2 loader double:
#
#   tests/windows/shell/run.sh [build-dir]
#
# Builds the double as WebView2Loader.dll and the test program beside it
# with mingw-w64, against the WebView2 SDK header from NuGet (restored with
# the dotnet CLI into a cache outside the clone when it is not there yet, or
# taken from PLENAVO_WEBVIEW2_INCLUDE), and runs the program in a private
# Wine prefix on a private Xvfb display (Wine makes no window without one).
set -u

root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$build/shell-test
mkdir -p "$out" || exit 2

webview2_version=1.0.3719.77
cxx=${PLENAVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
for tool in "$cxx" wine Xvfb cmake; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 2; }
done

sdk=${PLENAVO_WEBVIEW2_INCLUDE:-}
if [ -z "$sdk" ]; then
    cache=${PLENAVO_NUGET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plenavo/nuget}
    sdk=$cache/microsoft.web.webview2/$webview2_version/build/native/include
    if [ ! -f "$sdk/WebView2.h" ]; then
        command -v dotnet >/dev/null 2>&1 || { echo "missing dotnet (for the WebView2 SDK)"; exit 2; }
        # PackageDownload fetches a native-only package without asking
        # whether it suits the throw-away project's framework.
        cat >"$out/fetch.proj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" /></ItemGroup>
</Project>
EOF
        DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$out/fetch.proj" --packages "$cache" \
            >"$out/restore.log" 2>&1 || { echo "WebView2 SDK restore failed:"; cat "$out/restore.log"; exit 2; }
    fi
fi
[ -f "$sdk/WebView2.h" ] || { echo "no WebView2.h in $sdk"; exit 2; }

# nlohmann's header without the rest of the host's /usr/include.
mkdir -p "$out/include"
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"

cmake -DOUT="$out/dist_files.cpp" -DNAME=dist_files "-DFILES=$root/dist/index.html;$root/dist/logo.png" \
      "-DNAMES=index.html;logo.png" -P "$root/cmake/embed.cmake" || exit 2
page=$root/src/main/bridge/page
cmake -DOUT="$out/bridge_scripts.cpp" -DNAME=bridge_script_files \
      "-DFILES=$page/puente.js;$page/puente_webkit.js;$page/puente_webview2.js" \
      "-DNAMES=puente.js;puente_webkit.js;puente_webview2.js" -P "$root/cmake/embed.cmake" || exit 2

flags="-std=c++23 -O1 -g0 -Wall -Wextra -static -I$root/src/main -isystem $root/src/main/platform/windows/webview2_shim -isystem $sdk -isystem $out/include"
# shellcheck disable=SC2086
if ! "$cxx" $flags -shared -o "$out/WebView2Loader.dll" "$root/tests/windows/webview2_double/webview2_double.cpp" \
        -lole32 -luuid >"$out/double.build.log" 2>&1; then
    echo "FAIL webview2_double (does not compile)"; sed 's/^/    /' "$out/double.build.log" | head -n 40; exit 1
fi
m=$root/src/main
# shellcheck disable=SC2086
if ! "$cxx" $flags -o "$out/shell_win32_test.exe" "$root/tests/windows/shell/shell_win32_test.cpp" \
        "$m/platform/windows/shell_win32.cpp" "$m/platform/windows/shell_rules.cpp" "$m/window/page_address.cpp" \
        "$m/bridge/bridge.cpp" "$m/bridge/permissions.cpp" "$m/text/text.cpp" "$m/window/builtin_pages.cpp" \
        "$m/window/navigation.cpp" "$m/window/show.cpp" "$m/startup/fatal.cpp" \
        "$out/dist_files.cpp" "$out/bridge_scripts.cpp" \
        -lole32 -luuid -lshlwapi -lshell32 -luser32 -lgdi32 -ladvapi32 >"$out/test.build.log" 2>&1; then
    echo "FAIL shell_win32_test (does not compile)"; sed 's/^/    /' "$out/test.build.log" | head -n 40; exit 1
fi

export WINEPREFIX="$out/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A display of our own, on a number nobody uses.
xvfb_pid=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
n=71
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=":$n"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    wine wineboot --init >"$out/wineboot.log" 2>&1
    wineserver -w
fi

timeout 300 wine "$out/shell_win32_test.exe" >"$out/shell_win32_test.log" 2>&1
rc=$?
cat "$out/shell_win32_test.log"
if [ $rc -eq 0 ]; then
    echo "PASS shell_win32_test"
    echo "1 passed, 0 failed"
else
    echo "FAIL shell_win32_test (exit $rc)"
    echo "0 passed, 1 failed"
fi
exit $rc
