# Custom-emoji reactions are written as message tokens.
target_link_libraries(${TARV_AREA} PUBLIC tarv_text)
# The picker's emoji catalogue, ":/emoji.txt".
qt_add_resources(${TARV_AREA} tarv_emoji_catalog
  PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources
  FILES ${CMAKE_SOURCE_DIR}/resources/emoji.txt
  OPTIONS --compress-algo zstd --threshold 0)
