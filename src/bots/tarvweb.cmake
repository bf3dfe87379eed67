# The web engine module (web/), loaded by the client when the first mini app
# opens, and tarv_put_web_module, which puts a copy beside each program that
# loads it. Only the module links the web engine.
if(NOT TARGET tarvweb)
  add_library(tarvweb MODULE ${CMAKE_CURRENT_LIST_DIR}/web/WebEngineModule.cpp ${CMAKE_CURRENT_LIST_DIR}/WebModule.h)
  set_target_properties(tarvweb PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(tarvweb PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tarvweb PRIVATE ${TARV_WARNINGS})
  target_link_libraries(tarvweb PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::WebEngineCore Qt6::WebEngineWidgets)
  if(NOT TARV_SANITIZE AND NOT TARV_FUZZ)
    target_link_options(tarvweb PRIVATE -Wl,--no-undefined)
  endif()
endif()

# tarv_put_web_module(TARGET): a copy of the module beside TARGET's program,
# refreshed whenever the module changes. Call it in the folder that defines TARGET.
function(tarv_put_web_module target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # One copy per folder, however many programs there load it.
  string(MAKE_C_IDENTIFIER "${dir}" key)
  string(MD5 key "${key}")
  set(copy tarvweb_copy_${key})
  if(NOT TARGET ${copy})
    set(out ${dir}/libtarvweb${CMAKE_SHARED_LIBRARY_SUFFIX})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvweb> ${out}
                       DEPENDS tarvweb
                       COMMENT "Web engine module into ${dir}"
                       VERBATIM)
    add_custom_target(${copy} DEPENDS ${out})
  endif()
  add_dependencies(${target} ${copy})
endfunction()
