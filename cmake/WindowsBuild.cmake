# The Windows build (MinGW-w64, cmake/toolchain-mingw64.cmake): no Qt shell, no stand-in, no benchmarks.
# The compiled libraries come from PORVIK_WINDOWS_DEPS (scripts/windows-deps, static) and
# PORVIK_WINDOWS_AUDIO_DEPS (scripts/windows-audio-deps: SoundTouch and libsndfile, DLLs); the header-only
# ones from the build machine's Debian packages, with only their own folders made visible, never
# /usr/include, which holds glibc's headers.
if(NOT PORVIK_WINDOWS_DEPS)
  message(FATAL_ERROR "Set PORVIK_WINDOWS_DEPS to the prefix scripts/windows-deps printed")
endif()
if(NOT PORVIK_WINDOWS_AUDIO_DEPS)
  message(FATAL_ERROR "Set PORVIK_WINDOWS_AUDIO_DEPS to the prefix scripts/windows-audio-deps printed")
endif()
# pkg-config looks only at the audio prefix's modules, never at the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${PORVIK_WINDOWS_AUDIO_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The audio DLLs sit beside the programs, where Windows looks for them first.
file(GLOB porvik_audio_dlls "${PORVIK_WINDOWS_AUDIO_DEPS}/bin/*.dll")
file(COPY ${porvik_audio_dlls} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
set(PORVIK_BUILD_SHELL OFF CACHE BOOL "" FORCE)
set(PORVIK_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(OPENSSL_USE_STATIC_LIBS ON)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(porvik_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${porvik_host_headers}")
foreach(dir fmt nlohmann spdlog CLI)
  if(NOT EXISTS "${porvik_host_headers}/${dir}")
    file(CREATE_LINK "/usr/include/${dir}" "${porvik_host_headers}/${dir}" SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_INCLUDE_DIRECTORIES "${porvik_host_headers}")
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_INCLUDE_DIRECTORIES "${porvik_host_headers}")
# Debian's fmt is a compiled library for Linux; its header-only form needs nothing linked.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
# spdlog from the same Debian headers, header-only (no SPDLOG_COMPILED_LIB) on the header-only fmt: nothing
# to build for Windows.
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_INCLUDE_DIRECTORIES "${porvik_host_headers}"
  INTERFACE_COMPILE_DEFINITIONS SPDLOG_FMT_EXTERNAL
  INTERFACE_LINK_LIBRARIES fmt::fmt)
