target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sound_summary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_cache_test.cpp)

# The sync's download workers making pictures, against the stand-in in-process.
add_executable(audition_sync_tests ${CMAKE_CURRENT_LIST_DIR}/sync_summaries_test.cpp)
target_include_directories(audition_sync_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(audition_sync_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
porvik_discover_tests(audition_sync_tests DISCOVERY_TIMEOUT 30)
