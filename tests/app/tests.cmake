target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login_test.cpp)
