target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sound_summary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_cache_test.cpp)
