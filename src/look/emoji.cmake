# The emoji pack: tools/emoji builds ":/emoji/emoji.bin",
# ":/emoji/emoji.idx" and ":/emoji-keywords.txt" from Debian's Unicode data,
# CLDR annotations and Noto Color Emoji at build time (nothing large is
# committed); they are compiled into ${TARV_AREA}. The generator runs again
# only when it or one of its inputs changes, and gives the same bytes each run.
set(TARV_EMOJI_TEST /usr/share/unicode/emoji/emoji-test.txt CACHE FILEPATH "Unicode emoji-test.txt (unicode-data)")
set(TARV_EMOJI_FONT /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf CACHE FILEPATH "Colour emoji font (fonts-noto-color-emoji)")
set(TARV_EMOJI_CLDR /usr/share/unicode/cldr/common CACHE PATH "CLDR common folder (unicode-cldr-core)")

if(NOT TARGET tarv-emojigen)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/emoji ${CMAKE_BINARY_DIR}/tools/emoji)
endif()

set(_emoji_out ${CMAKE_CURRENT_BINARY_DIR}/emoji-pack)
set(_emoji_extra ${CMAKE_SOURCE_DIR}/resources/emoji/colloquial.txt)
set(_emoji_inputs ${TARV_EMOJI_TEST} ${TARV_EMOJI_FONT} ${_emoji_extra}
    ${TARV_EMOJI_CLDR}/annotations/ru.xml ${TARV_EMOJI_CLDR}/annotations/en.xml
    ${TARV_EMOJI_CLDR}/annotationsDerived/ru.xml ${TARV_EMOJI_CLDR}/annotationsDerived/en.xml)
foreach(_f IN LISTS _emoji_inputs)
  if(NOT EXISTS ${_f})
    message(FATAL_ERROR "Emoji pack input ${_f} is missing (make deps installs unicode-data, unicode-cldr-core, fonts-noto-color-emoji)")
  endif()
endforeach()

add_custom_command(
  OUTPUT ${_emoji_out}/emoji/emoji.bin ${_emoji_out}/emoji/emoji.idx ${_emoji_out}/emoji-keywords.txt
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:tarv-emojigen>
          --test ${TARV_EMOJI_TEST} --font ${TARV_EMOJI_FONT}
          --annotations ${TARV_EMOJI_CLDR}/annotations --derived ${TARV_EMOJI_CLDR}/annotationsDerived
          --extra ${_emoji_extra} --out ${_emoji_out}
  DEPENDS tarv-emojigen ${_emoji_inputs}
  COMMENT "Generating the emoji pack"
  VERBATIM)

# The blob stays uncompressed so that it is read in place. rcc's two passes
# put it straight into an object file: as a 16 MB C array it took the
# compiler close to a minute (Qt 6.4's qt_add_resources has no such mode).
# Emoji.cpp references its initialiser, which keeps the object in the link.
set(_emoji_qrc ${CMAKE_CURRENT_BINARY_DIR}/tarv_emoji_blob.qrc)
file(CONFIGURE OUTPUT ${_emoji_qrc} CONTENT
     "<RCC><qresource prefix=\"/\"><file alias=\"emoji/emoji.bin\">${_emoji_out}/emoji/emoji.bin</file></qresource></RCC>\n")
qt6_add_big_resources(_emoji_blob_object ${_emoji_qrc} OPTIONS --no-compress)
target_sources(${TARV_AREA} PRIVATE ${_emoji_blob_object})
qt_add_resources(${TARV_AREA} tarv_emoji_text
  PREFIX "/" BASE ${_emoji_out}
  FILES ${_emoji_out}/emoji/emoji.idx ${_emoji_out}/emoji-keywords.txt
  OPTIONS --compress-algo zstd --threshold 0)
