# The HTTP client runs against the stand-in's listener, so it shares the service tests' executable
# (defined in api/tests.cmake, which is read first). The address rule needs no listener.
target_sources(service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp)
target_sources(core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_address_test.cpp ${CMAKE_CURRENT_LIST_DIR}/loggable_url_test.cpp)
