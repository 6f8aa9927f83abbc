# The updater: manifest, signatures, installation and the update check against the stand-in's https
# side (in-process), with signatures made by the real minisign and the build's test authority.
add_executable(update_tests
  ${CMAKE_CURRENT_LIST_DIR}/semver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_manifest_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../crypto/minisign_tool.cpp)
target_link_libraries(update_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
find_program(PORVIK_MINISIGN_EXECUTABLE minisign REQUIRED)
target_compile_definitions(update_tests PRIVATE
  PORVIK_MINISIGN_PATH="${PORVIK_MINISIGN_EXECUTABLE}"
  PORVIK_TEST_TLS_DIR="${PORVIK_DEV_UPDATES_DIR}")
porvik_discover_tests(update_tests DISCOVERY_TIMEOUT 30)

# The self-update journeys of the real program (tests/updates/e2e): the desktop program linked again
# as release 0.3.0 (its own objects with another version object, so no second build), packed as a
# Linux release, then the program copied into a folder of its own and run against the stand-in's https
# side on the development update port. They reuse the desktop end-to-end harness in tests/e2e and own
# the virtual display while they run.
if(TARGET velmora-porvik AND PORVIK_DEV_UPDATES)
  set(porvik_update_e2e_dir ${CMAKE_BINARY_DIR}/e2e-update)
  porvik_version_library(porvik_release_version OBJECT 0.3.0)
  add_executable(velmora-porvik-release WIN32)
  target_link_libraries(velmora-porvik-release PRIVATE porvik_release_version porvik_shell)
  set_target_properties(velmora-porvik-release PROPERTIES
    OUTPUT_NAME velmora-porvik
    RUNTIME_OUTPUT_DIRECTORY ${porvik_update_e2e_dir}/release)
  # A Linux release: a ZIP archive of the program folder, with the marker that makes a folder the
  # product's own (assets/com.velmora.porvik.install, "self").
  set(porvik_install_marker ${PROJECT_SOURCE_DIR}/assets/com.velmora.porvik.install)
  add_custom_command(OUTPUT ${porvik_update_e2e_dir}/release.zip
    COMMAND ${CMAKE_COMMAND} -E rm -f ${porvik_update_e2e_dir}/release.zip
    COMMAND ${CMAKE_COMMAND} -E copy ${porvik_install_marker} ${porvik_update_e2e_dir}/release/
    COMMAND zip -q -X ${porvik_update_e2e_dir}/release.zip velmora-porvik com.velmora.porvik.install
    WORKING_DIRECTORY ${porvik_update_e2e_dir}/release
    DEPENDS velmora-porvik-release ${porvik_install_marker}
    COMMENT "Packing release 0.3.0 for the self-update journeys")
  add_custom_target(porvik_release_zip ALL DEPENDS ${porvik_update_e2e_dir}/release.zip)

  find_program(PORVIK_NODE node)
  if(PORVIK_NODE)
    add_test(NAME update_e2e COMMAND ${PORVIK_NODE} ${CMAKE_CURRENT_LIST_DIR}/e2e/run.mjs)
    set_tests_properties(update_e2e PROPERTIES
      ENVIRONMENT "PORVIK_SHELL_BIN=${porvik_update_e2e_dir}/installed/porvik/velmora-porvik;PORVIK_MAIN_BIN=$<TARGET_FILE:velmora-porvik>;PORVIK_RELEASE_BIN=$<TARGET_FILE:velmora-porvik-release>;PORVIK_STANDIN_BIN=$<TARGET_FILE:porvik-standin>;PORVIK_DEV_UPDATES_DIR=${PORVIK_DEV_UPDATES_DIR};PORVIK_RELEASE_ZIP=${porvik_update_e2e_dir}/release.zip;PORVIK_INSTALL_MARKER=${porvik_install_marker};PORVIK_UPDATE_PORT=${PORVIK_DEV_UPDATES_PORT}"
      RESOURCE_LOCK "x_display;porvik_session"
      SKIP_RETURN_CODE 77
      TIMEOUT 900)
  endif()
endif()
