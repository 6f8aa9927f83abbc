# The page: its rules and poll scheduling (Vitest), its screens in Debian's Chromium with the fake
# core, and a short run of its large-library benchmark. Only with the desktop shell, which embeds it.
find_program(PORVIK_NPM npm)
if(PORVIK_BUILD_SHELL AND PORVIK_NPM AND EXISTS ${PROJECT_SOURCE_DIR}/ui/package.json)
  set(porvik_ui ${PROJECT_SOURCE_DIR}/ui)
  add_test(NAME ui_unit COMMAND ${PORVIK_NPM} --prefix ${porvik_ui} run --silent test:unit)
  add_test(NAME ui_browser COMMAND ${PORVIK_NPM} --prefix ${porvik_ui} run --silent test:browser)
  add_test(NAME ui_bench_smoke COMMAND ${PORVIK_NPM} --prefix ${porvik_ui} run --silent bench:smoke)
  set_tests_properties(ui_browser ui_bench_smoke PROPERTIES TIMEOUT 900 RESOURCE_LOCK chromium)
  set_tests_properties(ui_unit PROPERTIES TIMEOUT 300)
endif()
