target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/inventory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/authenticode_rule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_version_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_link_test.cpp)

# Installing against the stand-in, whose installers are signed with the build's development key.
add_executable(plugin_tests ${CMAKE_CURRENT_LIST_DIR}/install_plugin_test.cpp)
target_link_libraries(plugin_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
target_compile_definitions(plugin_tests PRIVATE PORVIK_TEST_KEY_DIR="${PORVIK_DEV_UPDATES_DIR}")
porvik_discover_tests(plugin_tests DISCOVERY_TIMEOUT 30)

# porvikctl against porvik-standin with the real keyring of scripts/with-test-env.
add_executable(porvikctl_plugin_tests ${CMAKE_CURRENT_LIST_DIR}/porvikctl_plugins_test.cpp)
target_link_libraries(porvikctl_plugin_tests PRIVATE porvik_test_support GTest::gtest_main)
target_compile_definitions(porvikctl_plugin_tests PRIVATE PORVIK_TEST_KEY_DIR="${PORVIK_DEV_UPDATES_DIR}")
add_dependencies(porvikctl_plugin_tests porvikctl porvik-standin)
porvik_discover_tests(porvikctl_plugin_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK porvik_session)
