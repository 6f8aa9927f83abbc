# Service access against the stand-in service (in-process, or the porvik-standin binary) and the
# real keyring of scripts/with-test-env. Tests here may touch the session credential in that
# keyring, so none of them runs beside another test holding the same lock.
add_executable(service_tests
  ${CMAKE_CURRENT_LIST_DIR}/api_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credential_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/porvikctl_service_test.cpp)
target_link_libraries(service_tests PRIVATE porvik_test_support porvik_standin GTest::gtest_main)
add_dependencies(service_tests porvikctl porvik-standin)
target_compile_definitions(service_tests PRIVATE PORVIK_STANDIN_PATH="$<TARGET_FILE:porvik-standin>")
porvik_discover_tests(service_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK porvik_session)
