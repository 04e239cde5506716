# Checks that the line module's includes point one way:
#   src/pict   the format's own coding: no reading, writing or entry-point headers;
#   src/read   reading: nothing of the writing half, and the other way round;
#   src/api    only the entry points (entry.cpp) and the request dispatch (control.cpp)
#              include the reading and writing halves;
#   include/   the public headers include no header of the sources.
# Run as: cmake -DROOT=<source dir> -P include_directions.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(violations "")
function(check_dir dir forbidden_regex)
  file(GLOB files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.inc ${ROOT}/${dir}/*.hpp)
  foreach(f ${files})
    get_filename_component(name ${f} NAME)
    set(exempt ${ARGN})
    if(name IN_LIST exempt)
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      if(target MATCHES "${forbidden_regex}")
        list(APPEND violations "${dir}/${name} includes ${target}")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

check_dir(src/pict "^(read|write|api/(control|open|default_io))/")
check_dir(src/read "^(write|api/(control|open|default_io))/")
check_dir(src/write "^(read|api/(control|open|default_io))/")
check_dir(src/api "^(read|write)/" entry.cpp control.cpp)
check_dir(include "^(api|pict|read|write|render)/")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layer directions:\n  ${text}")
endif()
message(STATUS "include directions hold")
