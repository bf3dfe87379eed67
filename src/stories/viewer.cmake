# The story viewer plays through the media engine, bursts hearts with the
# reaction effects, and writes comments in the chat's input box.
target_link_libraries(${TARV_AREA} PUBLIC tarv_media tarv_stickers tarv_chat)
