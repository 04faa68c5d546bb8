# Windows installer: built with makensis around a stand-in program and run
# under Wine with its own prefix and Xvfb (tests/windows/installer/run_test.py).
add_test(NAME windows.installer
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer/run_test.py ${CMAKE_BINARY_DIR}/windows)
set_tests_properties(windows.installer PROPERTIES TIMEOUT 900 LABELS windows RUN_SERIAL TRUE)
