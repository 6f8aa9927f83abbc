target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/inventory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_run_test.cpp)

# Installing against the stand-in, whose installers are signed with the build's development key.
add_executable(plugin_tests ${CMAKE_CURRENT_LIST_DIR}/install_plugin_test.cpp)
target_link_libraries(plugin_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
target_compile_definitions(plugin_tests PRIVATE PORVIK_TEST_KEY_DIR="${PORVIK_DEV_UPDATES_DIR}")
gtest_discover_tests(plugin_tests DISCOVERY_TIMEOUT 30)
