# One implementation per operating system, chosen here and nowhere else.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_command_line.cpp)

if(WIN32)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/known_folders_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/files_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/folder_handle_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/wide.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/long_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/registry_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/login_item_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/text_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/process_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/private_files_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/authenticode_windows.cpp)
  target_link_libraries(porvik_core PUBLIC shell32 ole32 advapi32 wintrust crypt32)
else()
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/known_folders_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/files_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/folder_handle_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/registry_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/login_item_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/text_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/private_files_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/authenticode_linux.cpp)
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
