# The notification adapter against python-dbusmock's notification server on a
# private session bus that the test starts itself.
add_executable(notifications_adapter_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/adapters/notifications_test.cpp
  ${CMAKE_SOURCE_DIR}/src/main/platform/linux/notifications.cpp)
target_link_libraries(notifications_adapter_tests PRIVATE plenavo_logic PkgConfig::DESKTOP GTest::gtest GTest::gtest_main)
gtest_discover_tests(notifications_adapter_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS adapters TIMEOUT 120)
