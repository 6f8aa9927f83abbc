target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/local_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_claims_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)

# Library sync against the stand-in service in-process (its library, faults and wire log).
add_executable(library_sync_tests
  ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_care_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_space_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/links_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ownership_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_run_test.cpp)
target_include_directories(library_sync_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(library_sync_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
porvik_discover_tests(library_sync_tests DISCOVERY_TIMEOUT 30)

# porvikctl sync as a black box, also meeting every service fault of the stand-in; it signs in through
# the real keyring's one session credential.
add_executable(sync_cli_tests ${CMAKE_CURRENT_LIST_DIR}/porvikctl_sync_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_matrix_test.cpp)
target_include_directories(sync_cli_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(sync_cli_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
add_dependencies(sync_cli_tests porvikctl)
porvik_discover_tests(sync_cli_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK porvik_session)
