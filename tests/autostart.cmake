# The XDG autostart adapter against a real file system, in a temporary
# XDG_CONFIG_HOME; GLib's own key-file and command-line readers check what it
# writes the way a desktop session reads it.
add_executable(autostart_adapter_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/adapters/autostart_xdg_test.cpp
  ${CMAKE_SOURCE_DIR}/src/main/platform/linux/autostart_xdg.cpp)
target_link_libraries(autostart_adapter_tests PRIVATE plenavo_logic PkgConfig::DESKTOP GTest::gtest GTest::gtest_main)
gtest_discover_tests(autostart_adapter_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS adapters)
