# The Linux reading of WebKit's load errors, against the toolkits' own codes.
add_executable(load_error_adapter_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/adapters/load_error_test.cpp
  ${CMAKE_SOURCE_DIR}/src/main/platform/linux/load_error.cpp)
target_link_libraries(load_error_adapter_tests PRIVATE plenavo_logic PkgConfig::DESKTOP GTest::gtest GTest::gtest_main)
gtest_discover_tests(load_error_adapter_tests DISCOVERY_TIMEOUT 60)
