# porvik_httplib_source(<out_var> <installed_header>): sets <out_var> to a folder holding httplib.cc, the
# implementation of the installed libcpp-httplib-dev, made from Debian's source package of that version exactly
# as Debian's build makes its library (Debian's patches applied, then the project's split.py), with the httplib.h
# it goes with.
#
# Debian ships cpp-httplib as a compiled library. The thread sanitizer sees only code compiled with it, so the
# tsan build compiles this file into the stand-in instead: otherwise the server's own hand-overs between its
# threads are invisible and read as races. The split header must be the installed one, byte for byte, since
# everything else still includes that. Made once per machine (apt-get source; scripts/bootstrap adds the
# deb-src entries) in ~/.cache/velmora-porvik/cpp-httplib/<version>/ (PORVIK_HTTPLIB_SOURCE_ROOT overrides).
function(porvik_httplib_source out_var installed_header)
  execute_process(
    COMMAND dpkg-query -W [[-f=${source:Package}=${source:Version}]] libcpp-httplib-dev
    OUTPUT_VARIABLE package
    RESULT_VARIABLE status
    ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT package MATCHES "^cpp-httplib=")
    message(FATAL_ERROR "cpp-httplib's source: libcpp-httplib-dev is not installed (run scripts/bootstrap)")
  endif()
  string(REPLACE "cpp-httplib=" "" version "${package}")

  if(DEFINED ENV{PORVIK_HTTPLIB_SOURCE_ROOT})
    set(root "$ENV{PORVIK_HTTPLIB_SOURCE_ROOT}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(root "$ENV{XDG_CACHE_HOME}/velmora-porvik/cpp-httplib")
  else()
    set(root "$ENV{HOME}/.cache/velmora-porvik/cpp-httplib")
  endif()
  set(folder "${root}/${version}")
  if(NOT EXISTS "${folder}/httplib.cc")
    message(STATUS "Making cpp-httplib ${version} from Debian's source package")
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    string(RANDOM LENGTH 8 suffix)
    set(work "${root}/.fetch-${suffix}")
    file(MAKE_DIRECTORY "${work}")
    execute_process(
      COMMAND apt-get source -qq "${package}"
      WORKING_DIRECTORY "${work}"
      OUTPUT_VARIABLE log
      ERROR_VARIABLE log
      RESULT_VARIABLE status)
    file(GLOB split "${work}/cpp-httplib-*/split.py")
    if(status EQUAL 0 AND split)
      execute_process(
        COMMAND ${Python3_EXECUTABLE} "${split}" --out "${work}/out"
        OUTPUT_VARIABLE log
        ERROR_VARIABLE log
        RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0 OR NOT EXISTS "${work}/out/httplib.cc")
      file(REMOVE_RECURSE "${work}")
      message(FATAL_ERROR "cpp-httplib's source: apt-get source ${package} and its split failed:\n${log}")
    endif()
    # Into place in one rename, so a configure run beside this one never reads half of it.
    file(RENAME "${work}/out" "${folder}" RESULT renamed)
    file(REMOVE_RECURSE "${work}")
    if(NOT EXISTS "${folder}/httplib.cc")
      message(FATAL_ERROR "cpp-httplib's source: could not put it in ${folder} (${renamed})")
    endif()
  endif()

  file(SHA256 "${folder}/httplib.h" made)
  file(SHA256 "${installed_header}" installed)
  if(NOT made STREQUAL installed)
    message(FATAL_ERROR "cpp-httplib's source: the header split from it (${folder}/httplib.h) differs from the "
                        "installed ${installed_header}")
  endif()
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()
