# The call module (tools/tarvcall) and tarv_put_call_module, which puts a
# copy beside each program that loads it.
if(NOT TARGET tarvcall)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/tarvcall ${CMAKE_BINARY_DIR}/tools/tarvcall)
endif()
