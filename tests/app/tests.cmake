target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cpp)

# The log against the stand-in: a whole journey whose secrets carry a marker, and the log files searched.
add_executable(log_journey_tests ${CMAKE_CURRENT_LIST_DIR}/log_journey_test.cpp)
target_link_libraries(log_journey_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
target_compile_definitions(log_journey_tests PRIVATE PORVIK_TEST_KEY_DIR="${PORVIK_DEV_UPDATES_DIR}")
porvik_discover_tests(log_journey_tests DISCOVERY_TIMEOUT 30)
