find_program(PORVIK_MINISIGN_EXECUTABLE minisign REQUIRED)
target_sources(core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/minisign_tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign_test.cpp)
target_compile_definitions(core_tests PRIVATE PORVIK_MINISIGN_PATH="${PORVIK_MINISIGN_EXECUTABLE}")
