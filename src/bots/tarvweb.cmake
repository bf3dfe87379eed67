# The web engine module (web/), loaded by the client when the first mini app
# opens; tarv_put_module(TARGET tarvweb) puts a copy beside each program that
# loads it. Only the module links the web engine.
if(NOT TARGET tarvweb)
  add_library(tarvweb MODULE ${CMAKE_CURRENT_LIST_DIR}/web/WebEngineModule.cpp ${CMAKE_CURRENT_LIST_DIR}/WebModule.h)
  set_target_properties(tarvweb PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(tarvweb PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tarvweb PRIVATE ${TARV_WARNINGS})
  target_link_libraries(tarvweb PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::WebEngineCore Qt6::WebEngineWidgets
                        Qt6::WebChannel)
  if(NOT TARV_SANITIZE)
    target_link_options(tarvweb PRIVATE -Wl,--no-undefined)
  endif()
endif()
