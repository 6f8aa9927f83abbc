# Sounds' pictures: libsndfile reads the sounds (the one audio reader, shared with matching), the MIDI
# reader is our own.
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audition_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_store.cpp)
target_link_libraries(porvik_core PUBLIC PkgConfig::SNDFILE)
