target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/known_folders_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp ${CMAKE_CURRENT_LIST_DIR}/registry_write_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/folder_handle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp)
