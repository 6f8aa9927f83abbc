find_package(OpenSSL 3 REQUIRED)
target_sources(porvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blake2b.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp)
target_link_libraries(porvik_core PUBLIC OpenSSL::Crypto)
