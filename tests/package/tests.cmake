# A release never ships without its page: configuring one without ui/dist fails and says how to build it.
# (The Debian package itself is checked by tests/package/check-package, which scripts/test runs on the
# package scripts/package makes.)
if(TARGET velmora-porvik)
  add_test(NAME release_needs_page
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
                   -P ${CMAKE_CURRENT_LIST_DIR}/release_needs_page.cmake)
  set_tests_properties(release_needs_page PROPERTIES TIMEOUT 300)
endif()
