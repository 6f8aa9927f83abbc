# The desktop program end to end (Node.js, X and the DevTools protocol): one ctest test per
# tests/e2e/*.test.mjs, when the program is built. They need the virtual display and tray host of
# scripts/with-test-env and take turns on it (RESOURCE_LOCK x_display); signing in and out, they also take
# turns with every other test that uses the keyring's one session credential (porvik_session).
if(TARGET velmora-porvik)
  find_program(PORVIK_NODE node)
  file(GLOB porvik_e2e_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.mjs)
  if(PORVIK_NODE)
    foreach(file ${porvik_e2e_files})
      get_filename_component(name ${file} NAME_WE)
      add_test(NAME e2e_${name} COMMAND ${PORVIK_NODE} ${CMAKE_CURRENT_LIST_DIR}/run.mjs ${file})
      set_tests_properties(e2e_${name} PROPERTIES
        ENVIRONMENT "PORVIK_SHELL_BIN=$<TARGET_FILE:velmora-porvik>"
        RESOURCE_LOCK "x_display;porvik_session"
        SKIP_RETURN_CODE 77
        TIMEOUT 900)
    endforeach()
  endif()
endif()
