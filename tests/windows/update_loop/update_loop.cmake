# The update loop end to end under Wine (test_update_loop.py): the real
# program as version A and B, each a test build whose update endpoint is a
# local HTTPS server on a fixed loopback port and whose key is the test key
# (by name: Wine's WinHTTP matches the certificate's DNS names only),
# and each wrapped in its own installer, signed with the test key. The
# installers carry the WebView2 loader double: Wine has no runtime, and the
# program must come up after the update for the test to see it.
set(PLENAVO_UPDATE_LOOP_PORT 47613 CACHE STRING "Loopback port of the update loop test's HTTPS server")
set(_dir ${CMAKE_CURRENT_LIST_DIR})
set(_out ${CMAKE_BINARY_DIR}/update-loop)
set(_key ${CMAKE_SOURCE_DIR}/tests/updates/fixtures/test_key.sec)
file(READ ${CMAKE_SOURCE_DIR}/tests/updates/fixtures/test_key.pub.b64 _pub)
string(STRIP "${_pub}" _pub)
set(_double ${CMAKE_BINARY_DIR}/shell-test/WebView2Loader.dll)
include(${CMAKE_SOURCE_DIR}/packaging/windows/installer.cmake)

set(_versions a:1.0.0 b:1.1.0)
foreach(v IN LISTS _versions)
  string(REPLACE ":" ";" v "${v}")
  list(GET v 0 name)
  list(GET v 1 version)
  plenavo_variant(plenavo_loop_${name} "${CMAKE_SOURCE_DIR}/app.json"
                  "https://localhost:${PLENAVO_UPDATE_LOOP_PORT}/latest.json" "${_pub}" VERSION ${version})
  plenavo_add_installer(update_loop_setup_${name} PROGRAM plenavo_loop_${name} LOADER ${_double}
                        VERSION ${version} OUTPUT_DIRECTORY ${_out}/${name} SIGNING_KEY ${_key})
  add_dependencies(update_loop_setup_${name} shell_test_webview2_double)
endforeach()
add_custom_target(update_loop_files ALL DEPENDS update_loop_setup_a update_loop_setup_b)

add_test(NAME windows.update_loop
         COMMAND /usr/bin/python3 -m unittest -v test_update_loop
         WORKING_DIRECTORY ${_dir})
set_tests_properties(windows.update_loop PROPERTIES
  ENVIRONMENT "PLENAVO_WINDOWS_BUILD_DIR=${CMAKE_BINARY_DIR};PLENAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};PLENAVO_UPDATE_LOOP_PORT=${PLENAVO_UPDATE_LOOP_PORT};PLENAVO_UPDATE_LOOP_A=${_out}/a/Plenavo-1.0.0-setup.exe;PLENAVO_UPDATE_LOOP_B=${_out}/b/Plenavo-1.1.0-setup.exe"
  TIMEOUT 1200 LABELS "windows;gui;update" RUN_SERIAL TRUE)
