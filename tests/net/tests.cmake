# The HTTP client runs against the stand-in's listener, so it shares the service tests' executable
# (defined in api/tests.cmake, which is read first).
target_sources(service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp)
