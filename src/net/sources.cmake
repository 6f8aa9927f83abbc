pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reason_phrase.cpp)
target_link_libraries(porvik_core PUBLIC PkgConfig::CURL)
