target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp)
