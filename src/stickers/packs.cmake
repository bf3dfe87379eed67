# The packs, the suggestion strip and the picker ask the service and load
# pictures.
target_link_libraries(${TARV_AREA} PUBLIC tarv_core tarv_media)
