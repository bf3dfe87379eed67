# The theme's resources, compiled into ${TARV_AREA}:
#   :/fonts/PT_Sans-Web-{Regular,Bold,Italic,BoldItalic}.ttf and the fonts'
#     licence, copied from Debian's fonts-paratype at build time;
#   :/translations/qtbase_ru.qm, Qt's own Russian catalogue from the Qt install;
#   :/doodles.png, the 440 px doodle tile drawn by tools/doodle at build time
#     (same bytes every time);
#   :/icon.png, :/logo-light.png, :/logo-dark.png, rendered from the SVGs in
#     resources/app by the same tool, with the PT Sans files for their text.

set(_theme_gen ${CMAKE_CURRENT_BINARY_DIR}/theme-resources)
set(_theme_app ${CMAKE_SOURCE_DIR}/resources/app)

add_executable(tarv_doodle ${CMAKE_SOURCE_DIR}/tools/doodle/doodle.cpp)
target_link_libraries(tarv_doodle PRIVATE Qt6::Gui Qt6::Svg)
target_compile_options(tarv_doodle PRIVATE ${TARV_WARNINGS})

# PT Sans, named as the program asks for the faces.
set(_theme_pt_dir /usr/share/fonts/truetype/paratype)
set(_theme_faces "PTS55F:Regular" "PTS75F:Bold" "PTS56F:Italic" "PTS76F:BoldItalic")
set(_theme_fonts)
foreach(pair IN LISTS _theme_faces)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 face)
  set(src ${_theme_pt_dir}/${file}.ttf)
  set(dst ${_theme_gen}/fonts/PT_Sans-Web-${face}.ttf)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "${src} is missing: install Debian's fonts-paratype (make deps)")
  endif()
  add_custom_command(OUTPUT ${dst}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${dst}
    DEPENDS ${src}
    COMMENT "Copying PT Sans ${face}")
  list(APPEND _theme_fonts ${dst})
endforeach()

# Qt's Russian catalogue for its own dialogs.
set(_theme_qm_src ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ru.qm)
if(NOT EXISTS ${_theme_qm_src})
  set(_theme_qm_src /usr/share/qt6/translations/qtbase_ru.qm)
endif()
if(NOT EXISTS ${_theme_qm_src})
  message(FATAL_ERROR "qtbase_ru.qm not found: install Debian's qt6-translations-l10n (make deps)")
endif()
set(_theme_qm ${_theme_gen}/translations/qtbase_ru.qm)
add_custom_command(OUTPUT ${_theme_qm}
  COMMAND ${CMAKE_COMMAND} -E copy ${_theme_qm_src} ${_theme_qm}
  DEPENDS ${_theme_qm_src}
  COMMENT "Copying Qt's Russian catalogue")

add_custom_command(OUTPUT ${_theme_gen}/doodles.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_theme_gen}
  COMMAND tarv_doodle doodles ${_theme_gen}/doodles.png 440
  DEPENDS tarv_doodle
  COMMENT "Drawing the doodle tile")

# Pictures rendered from SVG: name, height in pixels and, when it differs
# from the name, the SVG's name. The logo is shown 30 px high, so 60 px keeps
# it sharp on doubled screens. The window's own icon comes in two small sizes:
# the 256 px picture made every start decode and send a quarter megabyte.
set(_theme_pictures "icon:256" "icon-64:64:icon" "icon-128:128:icon" "logo-light:60" "logo-dark:60")
set(_theme_pngs)
foreach(pair IN LISTS _theme_pictures)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 height)
  set(svg ${name})
  list(LENGTH pair fields)
  if(fields GREATER 2)
    list(GET pair 2 svg)
  endif()
  add_custom_command(OUTPUT ${_theme_gen}/${name}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_theme_gen}
    COMMAND tarv_doodle svg ${_theme_app}/${svg}.svg ${_theme_gen}/${name}.png ${height} ${_theme_fonts}
    DEPENDS tarv_doodle ${_theme_app}/${svg}.svg ${_theme_fonts}
    COMMENT "Rendering ${name}.png")
  list(APPEND _theme_pngs ${_theme_gen}/${name}.png)
endforeach()

# Stored as they are: the fonts and Qt's translation are read in place from
# the executable at every start, and a compressed one would first be unpacked
# into fresh memory. The pictures are compressed already.
qt_add_resources(${TARV_AREA} tarv_theme_generated
  PREFIX /
  BASE ${_theme_gen}
  FILES ${_theme_fonts} ${_theme_qm} ${_theme_gen}/doodles.png ${_theme_pngs}
  OPTIONS --no-compress)

qt_add_resources(${TARV_AREA} tarv_theme_licence
  PREFIX /
  BASE ${CMAKE_SOURCE_DIR}/resources
  FILES ${CMAKE_SOURCE_DIR}/resources/fonts/PT_Sans-LICENSE.txt)
