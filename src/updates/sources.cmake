include(${PROJECT_SOURCE_DIR}/cmake/PorvikUpdates.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/update_config.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/updates/update_config.h @ONLY)

target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp)
target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp)

# Installing a release of this program: the install marker, the kinds of installer and how each is
# started, the archive unpacking; installing itself is one file per system, chosen here.
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/installer_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_marker.cpp)
if(WIN32)
  # libzip's CMake package names ZLIB::ZLIB without looking for it.
  find_package(ZLIB REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  target_sources(porvik_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/install_release_windows.cpp)
  target_link_libraries(porvik_core PUBLIC libzip::zip)
else()
  # Debian's CMake package of libzip names command-line tools it does not ship; pkg-config is sound.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_sources(porvik_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/install_release_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/release_files_linux.cpp)
  target_link_libraries(porvik_core PUBLIC PkgConfig::LIBZIP)
endif()
