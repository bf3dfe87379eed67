# Avatars draw their pictures from the image loader, which lives in the media
# library (itself built on this one); static libraries may name each other.
target_link_libraries(${TARV_AREA} PUBLIC tarv_media)

# The sparkles' rows are computed in vector registers: the loop is written
# for the vectoriser, which needs -O3, and roots and divisions it may take
# for every pixel (none sets errno or traps here).
# Its own options do not match the precompiled header's.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/SparkleShape.cpp PROPERTIES
  COMPILE_OPTIONS "-O3;-fno-math-errno;-fno-trapping-math" SKIP_PRECOMPILE_HEADERS ON)
