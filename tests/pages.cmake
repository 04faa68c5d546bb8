# Page tier: the start page and the counter poll script in headless Chromium,
# driven by playwright-core under Node's own test runner. `npm ci` at the
# source root provides playwright-core; the browser is the system's chromium.
add_executable(print_counter_script ${CMAKE_CURRENT_SOURCE_DIR}/tools/print_counter_script.cpp)
target_link_libraries(print_counter_script PRIVATE plenavo_logic)

find_program(PLENAVO_NODE node REQUIRED)
add_test(NAME pages COMMAND ${PLENAVO_NODE} --test tests/pages/ WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(pages PROPERTIES
  ENVIRONMENT "PLENAVO_PRINT_COUNTER_SCRIPT=$<TARGET_FILE:print_counter_script>"
  TIMEOUT 600 LABELS pages)

# The Linux install rules, checked by installing into a scratch root.
add_test(NAME install_layout COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_install.py -v)
set_tests_properties(install_layout PROPERTIES
  ENVIRONMENT "PLENAVO_BUILD_DIR=${CMAKE_BINARY_DIR};CMAKE_COMMAND=${CMAKE_COMMAND};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 120 LABELS install)
