# Tempo and key matching. SoundTouch stretches and shifts, libsndfile reads and writes the sounds: both from
# Debian's packages on Linux. The Windows build has neither yet and compiles audio_unbuilt.cpp in their
# place, so there matching a WAV answers why not while keys, the project setup and MIDI copies work.
# MIDI files are heard through FluidSynth's program where it is installed (not on Windows).
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/copy_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matched_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_setup.cpp)
if(WIN32)
  target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_unbuilt.cpp)
else()
  pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render.cpp)
  target_link_libraries(porvik_core PUBLIC PkgConfig::SOUNDTOUCH PkgConfig::SNDFILE)
endif()
