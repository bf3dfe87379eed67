# The story viewer plays through the media engine and bursts hearts with the
# reaction effects.
target_link_libraries(${TARV_AREA} PUBLIC tarv_media tarv_stickers)
