# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64). The "-posix"
# compilers carry std::thread; the plain ones do not. Everything links statically, so the programs
# need only Windows' own DLLs, and Wine runs them for ctest and gtest_discover_tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PORVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PORVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PORVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PORVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: no MinGW DLL has to travel with the programs.
# In C++23 mode g++ 12 emits std::type_info::operator== inline while MinGW's static libstdc++ also
# defines it (GCC bug 110572); both are the same comparison, so the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

find_program(PORVIK_WINE NAMES wine wine64)
if(PORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PORVIK_WINE})
endif()
