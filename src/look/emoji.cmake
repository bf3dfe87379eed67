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

# The blob stays uncompressed so that it is read in place; it is embedded
# straight into an object file (two-pass rcc) instead of a 16 MB C array.
qt_add_resources(${TARV_AREA} tarv_emoji_blob
  PREFIX "/" BASE ${_emoji_out}
  BIG_RESOURCES
  FILES ${_emoji_out}/emoji/emoji.bin
  OPTIONS --no-compress)
qt_add_resources(${TARV_AREA} tarv_emoji_text
  PREFIX "/" BASE ${_emoji_out}
  FILES ${_emoji_out}/emoji/emoji.idx ${_emoji_out}/emoji-keywords.txt
  OPTIONS --compress-algo zstd --threshold 0)
