target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp ${CMAKE_CURRENT_LIST_DIR}/async_lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_table_test.cpp)
