target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audition_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_cache.cpp)
