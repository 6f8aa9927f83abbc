target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
