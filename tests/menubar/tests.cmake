target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_grants_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_events_test.cpp)
