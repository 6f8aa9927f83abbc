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
gtest_discover_tests(update_tests DISCOVERY_TIMEOUT 30)

# The self-update journeys of the real program (tests/updates/e2e): a second build of the desktop
# program as release 0.3.0, packed as a Linux release, then the program copied into a folder of its
# own and run against the stand-in's https side on the development update port. They reuse the
# desktop end-to-end harness in tests/e2e and own the virtual display while they run.
# They cost a second whole build, so they run when asked: cmake -DPORVIK_UPDATE_E2E=ON.
option(PORVIK_UPDATE_E2E "Run the self-update journeys of the real program" OFF)
if(PORVIK_UPDATE_E2E AND TARGET velmora-porvik AND PORVIK_DEV_UPDATES)
  find_program(PORVIK_NODE node)
  if(PORVIK_NODE)
    set(porvik_update_e2e_dir ${CMAKE_BINARY_DIR}/e2e-update)
    add_test(NAME update_release_build
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/e2e/make_release.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                     ${porvik_update_e2e_dir} 0.3.0 ${CMAKE_BUILD_TYPE})
    # A whole second build: alone, so that it slows no timed test down.
    set_tests_properties(update_release_build PROPERTIES FIXTURES_SETUP porvik_release RUN_SERIAL TRUE TIMEOUT 3600)
    add_test(NAME update_e2e COMMAND ${PORVIK_NODE} ${CMAKE_CURRENT_LIST_DIR}/e2e/run.mjs)
    set_tests_properties(update_e2e PROPERTIES
      FIXTURES_REQUIRED porvik_release
      ENVIRONMENT "PORVIK_SHELL_BIN=${porvik_update_e2e_dir}/installed/porvik/velmora-porvik;PORVIK_MAIN_BIN=$<TARGET_FILE:velmora-porvik>;PORVIK_STANDIN_BIN=$<TARGET_FILE:porvik-standin>;PORVIK_DEV_UPDATES_DIR=${PORVIK_DEV_UPDATES_DIR};PORVIK_RELEASE_ZIP=${porvik_update_e2e_dir}/release.zip;PORVIK_UPDATE_PORT=${PORVIK_DEV_UPDATES_PORT}"
      RESOURCE_LOCK x_display
      SKIP_RETURN_CODE 77
      TIMEOUT 900)
  endif()
endif()
