# Checks that the line module's includes point one way:
#   src/pict   the format's own coding: no reading, writing or entry-point headers;
#   src/read   reading: nothing of the writing half, and the other way round;
#   src/api    only the entry points (entry.cpp) and the request dispatch (control.cpp)
#              include the reading and writing halves;
#   src/render the renderer: the format's coding (pict/) and, of the line module, only the band
#              reader (read/band.h) and the picture search (read/find.h); nothing of the
#              writing half or the entry layer;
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

check_dir(src/pict "^(read|write|api)/")
check_dir(src/read "^(write|api/(control|open|default_io))/")
check_dir(src/write "^(read|api/(control|open|default_io))/")
check_dir(src/api "^(read|write)/" entry.cpp control.cpp)
check_dir(include "^(api|pict|read|write|render)/")

# The renderer reaches the line module through two headers alone.
file(GLOB render_files ${ROOT}/src/render/*.h ${ROOT}/src/render/*.cpp)
foreach(f ${render_files})
  get_filename_component(name ${f} NAME)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    if(target MATCHES "^(write|api)/" OR
       (target MATCHES "^read/" AND NOT target MATCHES "^read/(band|find)\\.h$"))
      list(APPEND violations "src/render/${name} includes ${target}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layer directions:\n  ${text}")
endif()
message(STATUS "include directions hold")
