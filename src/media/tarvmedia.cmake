# The media module (qt/): the engine on Qt Multimedia, loaded by the program
# when something is first played or recorded; tarv_put_module(TARGET
# tarvmedia) puts a copy beside each program that loads it, and every test
# gets one. Only the module and tarv_media_qt link Qt Multimedia.
#
# tarv_media_qt is the engine itself, for the module and for tests that drive
# it directly. It subclasses the engine's interfaces without linking them: in
# the module they come from the program that loads it, which exports them
# (the dynamic list below, on everything that links tarv_media).
if(NOT TARGET tarvmedia)
  file(GLOB _media_qt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qt/MediaEngineQt*.cpp
       ${CMAKE_CURRENT_LIST_DIR}/qt/MediaEngineQt*.h)
  add_library(tarv_media_qt STATIC ${_media_qt_sources})
  set_target_properties(tarv_media_qt PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(tarv_media_qt PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tarv_media_qt PRIVATE ${TARV_WARNINGS})
  target_link_libraries(tarv_media_qt PUBLIC Qt6::Core Qt6::Gui Qt6::Multimedia)

  add_library(tarvmedia MODULE ${CMAKE_CURRENT_LIST_DIR}/qt/MediaModule.cpp)
  set_target_properties(tarvmedia PROPERTIES PREFIX "lib")
  target_include_directories(tarvmedia PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tarvmedia PRIVATE ${TARV_WARNINGS})
  target_link_libraries(tarvmedia PRIVATE tarv_media_qt)

  # The list names each QObject interface's members by their first letters so
  # that moc's qt_static_metacall, hidden by Qt, is left out: gold warns on
  # every link about a hidden symbol it is asked to export. The module never
  # calls it by name; it reaches it through the exported meta-object.
  target_link_options(tarv_media INTERFACE -Wl,--dynamic-list=${CMAKE_CURRENT_LIST_DIR}/qt/exports.list)
endif()
