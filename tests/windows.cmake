# Windows adapters: cross-compiled with mingw-w64 and run under Wine in a
# private prefix kept in the build tree. Each tests/windows/*_test.cpp is one
# program; the runner prints a line per program and a summary.
add_test(NAME windows.wine
         COMMAND /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/run.sh ${CMAKE_BINARY_DIR}/windows)
set_tests_properties(windows.wine PROPERTIES TIMEOUT 900 LABELS windows RUN_SERIAL TRUE)

# The shell against the WebView2 loader double, on a private Xvfb display.
add_test(NAME windows.shell
         COMMAND /bin/sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/shell/run.sh ${CMAKE_BINARY_DIR}/windows)
set_tests_properties(windows.shell PROPERTIES TIMEOUT 900 LABELS windows RUN_SERIAL TRUE)
