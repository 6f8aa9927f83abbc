# Tempo and key matching: keys, renders measured with the core's own reader, MIDI copies, the commands.
add_executable(match_tests
  ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_copy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_commands_test.cpp)
target_include_directories(match_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(match_tests PRIVATE porvik_test_support GTest::gtest_main)
porvik_discover_tests(match_tests DISCOVERY_TIMEOUT 30)
