# Library search paths of the project's programs and modules, without an empty entry: an empty
# entry is the current folder, searched before the system's libraries, so a library of the
# same name there would be loaded instead. CMake's own rewriting of the path at install time
# needs one (it ends the build tree's path with a separator), so it is not used here.

# Links `target` with the absolute folders of the project's libraries in `libraries` for the
# build tree, and gives its installed copy, `installed` (below the prefix, or absolute), the
# path `rpath` ("$ORIGIN/../lib") instead. Call after the target's install(TARGETS).
function(zedpict_set_runpath target installed rpath)
  set(folders "")
  foreach(library ${ARGN})
    if(TARGET ${library})
      get_target_property(folder ${library} BINARY_DIR)
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(JOIN folders ":" build_path)
  # The installed path is written over the build tree's in place, so the build tree's is made
  # at least as long, by slashes that name the same folder.
  string(LENGTH "${build_path}" have)
  string(LENGTH "${rpath}" need)
  if(have LESS need)
    math(EXPR pad "${need} - ${have}")
    string(REPEAT "/" ${pad} slashes)
    string(APPEND build_path "${slashes}")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  target_link_options(${target} PRIVATE "LINKER:-rpath,${build_path}")
  if(IS_ABSOLUTE "${installed}")
    set(file "\$ENV{DESTDIR}${installed}")
  else()
    set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}")
  endif()
  string(REPLACE "$" "\\$" escaped "${rpath}")
  # Other entries (a sanitizer runtime's folder) stay as they are.
  install(CODE "file(RPATH_CHANGE FILE \"${file}\" OLD_RPATH \"${build_path}\"
    NEW_RPATH \"${escaped}\")" COMPONENT Runtime)
endfunction()
