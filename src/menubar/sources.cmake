# The shell's rules and tasks that need no toolkit: window placement and toggling, the tray's events and
# menu, the background tasks, the page's origin and the local-file protocol's grants.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktop_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_grants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_events.cpp)
