# The Debian package: cpack builds it from this tree, then lintian, the
# desktop-entry and AppStream validators, and the packaged program under Xvfb
# check what a packager and a desktop see.
add_test(NAME package COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/package/check_package.py -v)
set_tests_properties(package PROPERTIES
  ENVIRONMENT "PLENAVO_BUILD_DIR=${CMAKE_BINARY_DIR};PLENAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};CPACK_COMMAND=${CMAKE_CPACK_COMMAND};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 600 LABELS package RUN_SERIAL TRUE)
