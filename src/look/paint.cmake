# Avatars draw their pictures from the image loader, which lives in the media
# library (itself built on this one); static libraries may name each other.
target_link_libraries(${TARV_AREA} PUBLIC tarv_media)
