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
