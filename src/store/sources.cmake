# The index library.sqlite and the SQLite wrapper under it, shared by sync and plugins.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/known_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite.cpp)
