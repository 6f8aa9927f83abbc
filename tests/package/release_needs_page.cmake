# Script mode (ctest release_needs_page): configures the project as a release with no built page and
# expects the configure step to fail with the message that says how to build it; a debug configuration
# of the same tree takes the placeholder page instead.
set(scratch "${BINARY_DIR}/release-needs-page")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}/no-page")
set(common -S "${SOURCE_DIR}" -G Ninja -DPORVIK_BUILD_TESTS=OFF -DPORVIK_BUILD_BENCH=OFF
           "-DPORVIK_PAGE_DIR=${scratch}/no-page")

execute_process(COMMAND "${CMAKE_COMMAND}" ${common} -B "${scratch}/release" -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
if(NOT failed)
  message(FATAL_ERROR "A release configured without a built page:\n${out}${err}")
endif()
if(NOT said MATCHES "The page is not built: .*/no-page/index.html is missing. A release build embeds the real page; build it first with `cd ui && npm ci && npm run build` \\(scripts/build does this\\), then configure again.")
  message(FATAL_ERROR "The release configuration failed without saying how to build the page:\n${out}${err}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" ${common} -B "${scratch}/debug" -DCMAKE_BUILD_TYPE=Debug
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT out MATCHES "Velmora Porvik page: [^\n]*/src/shell/fallback_page")
  message(FATAL_ERROR "A development configuration without a built page did not take the placeholder:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${scratch}")
message(STATUS "release_needs_page: passed")
