# Custom emoji in reaction bursts are pictures from the image loader.
target_link_libraries(${TARV_AREA} PUBLIC tarv_media)
