target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dispatcher_test.cpp ${CMAKE_CURRENT_LIST_DIR}/log_file_test.cpp)
