if(WIN32)
  find_package(CURL 7.85 CONFIG REQUIRED)
  set(porvik_curl CURL::libcurl)
else()
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
  set(porvik_curl PkgConfig::CURL)
endif()
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reason_phrase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_origin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_address.cpp)
target_link_libraries(porvik_core PUBLIC ${porvik_curl})
