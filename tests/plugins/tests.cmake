target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/inventory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_run_test.cpp)
