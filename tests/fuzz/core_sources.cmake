# The fuzz build's core: only the sources the fuzz targets and fuzz_seeds link, so the build compiles
# about half of porvik_core. Included from src/CMakeLists.txt, where porvik_core's libraries are known.
# A target that reaches further fails to link, naming what it misses: add that file here.
add_library(porvik_fuzz_core STATIC)
target_sources(porvik_fuzz_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/api/api_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api/env_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api/session.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/audition/sound_summary.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/app_handle.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/clock.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/common/json.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/common/utf8.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/crypto/base64.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/crypto/blake2b.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/crypto/minisign.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/crypto/sha256.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menubar/file_grants.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/http_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net/reason_phrase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/credentials.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/credentials_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/files_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/folder_handle_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/known_folders_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/login_item_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/private_files_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/process_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/registry_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/text_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/login_item.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/private_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/registry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/utf16.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plugins/inventory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/database.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/known_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/sqlite.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/download.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/download_watch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/file_spot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/hashing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/manifest_decode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/manifest_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/ownership.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/plan_paths.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sync/settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/install_marker.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/installer_archive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/linux/install_release_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/linux/release_files_linux.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/release_manifest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updates/semver.cpp
)
foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS LINK_LIBRARIES)
  get_target_property(values porvik_core ${property})
  if(values)
    set_property(TARGET porvik_fuzz_core PROPERTY ${property} ${values})
  endif()
endforeach()
get_target_property(interface porvik_core INTERFACE_INCLUDE_DIRECTORIES)
set_property(TARGET porvik_fuzz_core PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${interface})
get_target_property(interface porvik_core INTERFACE_LINK_LIBRARIES)
set_property(TARGET porvik_fuzz_core PROPERTY INTERFACE_LINK_LIBRARIES ${interface})
