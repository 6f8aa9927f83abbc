# The ground every module stands on: the host's interface, the clock, the runtime, the dispatcher's types
# and the state records.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp)
