include(${PROJECT_SOURCE_DIR}/cmake/PorvikUpdates.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/update_config.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/updates/update_config.h @ONLY)

target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp)
target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp)
