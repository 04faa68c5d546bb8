# Windows tests: built by the cross build (the windows preset) and run under
# Wine through the toolchain's emulator (cmake/toolchains/wine-run), in a
# prefix of the build tree's own. Nothing here in the Linux build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()

# One warm wineserver for the whole run, stopped at the end; -k reaches only
# this build's prefix.
set(PLENAVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME windows.wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit 0)
add_test(NAME windows.wine_stop
         COMMAND /bin/sh -c "WINEPREFIX='${PLENAVO_WINEPREFIX}' wineserver -k; exit 0")
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 LABELS windows)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60 LABELS windows)

# GoogleTest, built from Debian's sources with its own flags, not ours: the
# logic tests and the adapter tests below run on it.
get_directory_property(_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}")

# The WebView2 SDK header as the Windows program uses it; built, not run.
add_executable(webview2_header_check ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_header_check.cpp)
target_link_libraries(webview2_header_check PRIVATE plenavo::webview2)

# Adapter tests: each tests/windows/*_test.cpp is one GoogleTest program
# against the real Win32 API (Wine's).
file(GLOB WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
foreach(src IN LISTS WINDOWS_TESTS)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  # A test that is also its own child process keeps a main() of its own.
  file(STRINGS ${src} own_main REGEX "^int main\\(")
  if(own_main)
    target_link_libraries(${name} PRIVATE plenavo_windows gtest)
  else()
    target_link_libraries(${name} PRIVATE plenavo_windows gtest gtest_main)
  endif()
  add_test(NAME windows.${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(windows.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 LABELS "windows;adapters")
endforeach()

# The logic tests, built for Windows: the logic runs there too. One Wine
# process for the whole binary: a start per case would cost minutes.
file(GLOB LOGIC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/logic/*.cpp)
add_executable(logic_tests ${LOGIC_TESTS})
target_link_libraries(logic_tests PRIVATE plenavo_logic gtest gtest_main gmock)
# Wine sees the host's files on drive Z:.
target_compile_definitions(logic_tests PRIVATE PLENAVO_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
# Cases that make keys and signatures with the host's minisign program are
# left to the Linux build: Wine cannot start it.
add_test(NAME windows.logic_tests
         COMMAND logic_tests --gtest_brief=1
                 "--gtest_filter=-Minisign.*:Updater.DownloadVerifiesBeforeInstalling:Updater.ABadSignatureFetchesNoPackage:Updater.OneDeadlineForTheWholeCheck:Updater.ACheckOutOfTimeSaysSoAndAsksNothingMore")
set_tests_properties(windows.logic_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600 LABELS "windows;logic")

# The shell in-process against the WebView2 loader double: the double is
# built as WebView2Loader.dll beside the test program, which loads it as the
# shell loads the real one. Windows need a display under Wine: the test runs
# on a private Xvfb one, in a prefix of its own (see with_display.sh).
set(_shell_gen ${CMAKE_BINARY_DIR}/gen/shell-test)
set(_page ${CMAKE_SOURCE_DIR}/src/main/bridge/page)
plenavo_embed(${_shell_gen}/dist_files.cpp dist_files "${PLENAVO_DIST_FILES}" "${PLENAVO_DIST_NAMES}")
plenavo_embed(${_shell_gen}/bridge_scripts.cpp bridge_script_files
              "${_page}/puente.js;${_page}/puente_webkit.js;${_page}/puente_webview2.js"
              "puente.js;puente_webkit.js;puente_webview2.js")
# The double's files by concern, over webview2_double_internal.h (webview2_double.cpp
# says which holds what).
set(_wv2double ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_double)
add_library(shell_test_webview2_double SHARED
            ${_wv2double}/webview2_double.cpp ${_wv2double}/webview2_double_args.cpp ${_wv2double}/webview2_double_view.cpp
            ${_wv2double}/webview2_double_navigation.cpp ${_wv2double}/webview2_double_downloads.cpp
            ${_wv2double}/webview2_double_page.cpp ${_wv2double}/webview2_double_failures.cpp)
set_target_properties(shell_test_webview2_double PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell-test)
target_link_libraries(shell_test_webview2_double PRIVATE plenavo::webview2 uuid)
# One program for every shell test file (tests/windows/shell/*.cpp, each named
# after the shell source it checks, over shell_test.h).
file(GLOB SHELL_WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/shell/*.cpp)
add_executable(shell_win32_test ${SHELL_WIN32_TESTS} ${_shell_gen}/dist_files.cpp ${_shell_gen}/bridge_scripts.cpp)
set_target_properties(shell_win32_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell-test)
target_link_libraries(shell_win32_test PRIVATE plenavo_windows gtest)
add_dependencies(shell_win32_test shell_test_webview2_double)
add_test(NAME windows.shell_win32
         COMMAND /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/shell/with_display.sh
                 ${CMAKE_SOURCE_DIR}/cmake/toolchains/wine-run ${CMAKE_BINARY_DIR}/wineprefix-shell
                 $<TARGET_FILE:shell_win32_test>)
set_tests_properties(windows.shell_win32 PROPERTIES TIMEOUT 600 LABELS "windows;adapters")

# The WinHTTP client beside a local HTTPS server whose test CA the program
# trusts in this prefix for its own run only.
add_executable(http_winhttp_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/https/http_winhttp_test.cpp)
# Its own main() for its child mode, as above.
target_link_libraries(http_winhttp_test PRIVATE plenavo_windows gtest ws2_32)
add_test(NAME windows.http_winhttp
         COMMAND /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/https/run.sh ${CMAKE_CURRENT_BINARY_DIR}/https
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:http_winhttp_test> --gtest_brief=1)
set_tests_properties(windows.http_winhttp PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 LABELS "windows;adapters")

# Desktop tests (tests/windows/gui/test_*.py): each on a private Xvfb display
# with openbox and a Wine prefix of its own. The tray adapter through a small
# driver with a fake shell; the whole program with the loader double beside
# it (the shell test's, in shell-test/), or with no runtime at all.
add_executable(tray_driver ${CMAKE_CURRENT_SOURCE_DIR}/windows/gui/tray_driver.cpp)
target_link_libraries(tray_driver PRIVATE plenavo_windows)
set_target_properties(tray_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-gui)
plenavo_variant(plenavo_test_contador "${CMAKE_SOURCE_DIR}/tests/fixtures/app-contador.json"
                "https://127.0.0.1:1/latest.json" "${PLENAVO_UPDATE_PUBKEY}")

file(GLOB WINDOWS_GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/gui/test_*.py)
foreach(t IN LISTS WINDOWS_GUI_TESTS)
  get_filename_component(n ${t} NAME_WE)
  add_test(NAME windows.gui.${n} COMMAND /usr/bin/python3 -m unittest -v ${n}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows/gui)
  set_tests_properties(windows.gui.${n} PROPERTIES
    ENVIRONMENT "PLENAVO_WINDOWS_BUILD_DIR=${CMAKE_BINARY_DIR};PLENAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};PLENAVO_WEBVIEW2_LOADER_DLL=${PLENAVO_WEBVIEW2_LOADER_DLL}"
    TIMEOUT 900 LABELS "windows;gui" RUN_SERIAL TRUE)
endforeach()

# The installer, built around a stand-in program and run under Wine.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/installer/installer.cmake)

# The WebView2 runtime download: stand-in bootstrappers signed by the
# installer test's Authenticode CA and others, served over local HTTPS.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/runtime/runtime.cmake)

# The update loop: install A, serve B, "Buscar actualización", B runs.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/update_loop/update_loop.cmake)
