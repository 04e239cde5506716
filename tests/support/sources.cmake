# The tests' support code (picture builder, memory IoVector, reference codecs, SHA-256, the
# corpus manifest), for the line module's tests and the renderer's.
set(ZEDPICT_TEST_SUPPORT
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mem_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oracles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pict_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_fixture.cpp)
