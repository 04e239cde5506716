# Writes a loaders.cache that holds the system's gdk-pixbuf loaders (PNG for the thumbnailer's
# output, among others) and the loader of this build.
#   cmake -DQUERY=gdk-pixbuf-query-loaders -DSYSTEM_DIR=... -DLOADER=... -DOUT=...
#         [-DMIME_XML=... -DMIME_DIR=...] -P this
file(GLOB system_loaders "${SYSTEM_DIR}/*.so")
execute_process(COMMAND "${QUERY}" ${system_loaders} "${LOADER}" OUTPUT_FILE "${OUT}.new"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders failed (${result}): ${errors}")
endif()
file(READ "${OUT}.new" cache)
if(NOT cache MATCHES "\"pict\"")
  message(FATAL_ERROR "the loader ${LOADER} was not taken into the cache: ${errors}")
endif()
file(RENAME "${OUT}.new" "${OUT}")

# And a MIME database with the PICT entries, for content sniffing without a file name
# (XDG_DATA_DIRS puts it before the system's).
if(MIME_XML)
  file(MAKE_DIRECTORY "${MIME_DIR}/packages")
  file(COPY "${MIME_XML}" DESTINATION "${MIME_DIR}/packages")
  execute_process(COMMAND update-mime-database "${MIME_DIR}" RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "update-mime-database ${MIME_DIR} failed (${result})")
  endif()
endif()
