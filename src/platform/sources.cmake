# One implementation per operating system, chosen here and nowhere else.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_command_line.cpp)

if(WIN32)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/known_folders_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/files_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/wide.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/registry_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/text_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/process_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/plugin_installer_windows.cpp)
  target_link_libraries(porvik_core PUBLIC shell32 ole32 advapi32)
else()
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/known_folders_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/files_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/registry_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/text_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/plugin_installer_linux.cpp)
endif()

# The credential store and the computer's host name.
target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/credentials.cpp)
if(WIN32)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/credentials_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/host_name_windows.cpp)
  target_link_libraries(porvik_core PUBLIC advapi32)
else()
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/credentials_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/host_name_linux.cpp)
  target_link_libraries(porvik_core PUBLIC PkgConfig::LIBSECRET)
endif()
