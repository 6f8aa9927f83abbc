# Tempo and key matching. SoundTouch stretches and shifts, libsndfile reads and writes the sounds: on Linux
# from Debian's packages, on Windows DLLs built from Debian's sources (scripts/windows-audio-deps).
# MIDI files are heard through FluidSynth's program where it is installed (not on Windows).
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matched_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp)
target_link_libraries(porvik_core PUBLIC PkgConfig::SOUNDTOUCH PkgConfig::SNDFILE)
