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

# The WebView2 SDK header as the Windows program uses it; built, not run.
add_executable(webview2_header_check ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_header_check.cpp)
target_link_libraries(webview2_header_check PRIVATE plenavo::webview2)

# Adapter tests: each tests/windows/*_test.cpp is one program against the
# real Win32 API (Wine's); it prints what failed and exits non-zero.
file(GLOB WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
foreach(src IN LISTS WINDOWS_TESTS)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE plenavo_windows)
  file(STRINGS ${src} wide_entry REGEX "(wmain|wWinMain)\\(")
  if(wide_entry)
    target_link_options(${name} PRIVATE -municode)
  endif()
  add_test(NAME windows.${name} COMMAND ${name})
  set_tests_properties(windows.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 LABELS "windows;adapters")
endforeach()

# The logic tests, built for Windows: the logic runs there too. GoogleTest is
# built from Debian's sources with its own flags, not ours. One Wine process
# for the whole binary: a start per case would cost minutes.
get_directory_property(_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}")

file(GLOB LOGIC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/logic/*.cpp)
add_executable(logic_tests ${LOGIC_TESTS})
target_link_libraries(logic_tests PRIVATE plenavo_logic gtest gtest_main gmock)
# Wine sees the host's files on drive Z:.
target_compile_definitions(logic_tests PRIVATE PLENAVO_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
# Cases that make keys and signatures with the host's minisign program are
# left to the Linux build: Wine cannot start it.
add_test(NAME windows.logic_tests
         COMMAND logic_tests --gtest_brief=1 "--gtest_filter=-Minisign.*:Updater.DownloadVerifiesBeforeInstalling")
set_tests_properties(windows.logic_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600 LABELS "windows;logic")

# The installer, built around a stand-in program and run under Wine.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/installer/installer.cmake)
