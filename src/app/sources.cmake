# The composition root: every module's commands in one table, start-up, and the hooks between modules.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
