# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64). The "-posix"
# compilers carry std::thread; the plain ones do not. Everything links statically but SoundTouch and
# libsndfile (LGPL, DLLs beside the programs), so the programs need only those and Windows' own DLLs, and
# Wine runs them for ctest and gtest_discover_tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PORVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PORVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PORVIK_MINGW_PREFIX}-windres)

# PORVIK_WINDOWS_DEPS and PORVIK_WINDOWS_AUDIO_DEPS: the prefixes of the libraries scripts/windows-deps and
# scripts/windows-audio-deps built, searched like the system's.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PORVIK_WINDOWS_DEPS PORVIK_WINDOWS_AUDIO_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${PORVIK_MINGW_PREFIX} ${PORVIK_WINDOWS_DEPS} ${PORVIK_WINDOWS_AUDIO_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: no MinGW DLL has to travel with the programs (only the
# audio libraries' own DLLs, which carry them inside as well).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Debug builds at -Og, not -O0: in C++23 mode g++ 12 emits an out-of-line copy of the always-inline
# std::type_info::operator== at -O0, which MinGW's static libstdc++ defines as well (GCC bug 110572), and
# the link fails on the duplicate.
set(CMAKE_C_FLAGS_DEBUG_INIT "-g -Og")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-g -Og")

find_program(PORVIK_WINE NAMES wine wine64)
if(PORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PORVIK_WINE})
endif()
