add_executable(cli_tests ${CMAKE_CURRENT_LIST_DIR}/porvikctl_test.cpp)
target_link_libraries(cli_tests PRIVATE porvik_test_support GTest::gtest_main)
add_dependencies(cli_tests porvikctl)
# The log test reads the one session credential of the test keyring, which other tests sign in with.
porvik_discover_tests(cli_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK porvik_session)
