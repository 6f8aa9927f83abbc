target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp ${CMAKE_CURRENT_LIST_DIR}/known_files_test.cpp)
