target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/installer_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installed_plugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_commands.cpp)
# Starting a plug-in installer: through PowerShell with elevation on Windows, directly on Linux.
if(WIN32)
  target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/plugin_installer_windows.cpp)
else()
  target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/plugin_installer_linux.cpp)
endif()
