find_package(OpenSSL 3 REQUIRED)
# The manifest decoder; Debian's package installs its CMake config.
find_package(simdjson 3 REQUIRED)

target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adoption.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fetch_batches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_spot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hashing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_claims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ownership.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/removal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verify.cpp)
target_link_libraries(porvik_core PUBLIC OpenSSL::Crypto)
target_link_libraries(porvik_core PRIVATE simdjson::simdjson)
