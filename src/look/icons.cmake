# Tinted icons: the 66 SVGs of resources/icons compiled into the
# look library as ":/icons/<name>.svg" (rcc compresses them, zstd by default).
set(TARV_ICON_NAMES
  add-photo add-react alarm apps archive attach
  back block cake channel check checks
  circle clip clock close command copy
  delete down download edit eraser file
  folder-add forward gift group hidden home
  info keyboard link lock logout menu
  mic moon music mute open person
  phone photo pin plus poll premium
  react read reply ring search send
  settings shield shield-check smile stories sun
  transcribe translate unarchive unmute video volume
)
set(TARV_ICON_FILES)
foreach(icon IN LISTS TARV_ICON_NAMES)
  list(APPEND TARV_ICON_FILES ${CMAKE_SOURCE_DIR}/resources/icons/${icon}.svg)
endforeach()
qt_add_resources(${TARV_AREA} tarv_icons
  PREFIX /icons
  BASE ${CMAKE_SOURCE_DIR}/resources/icons
  FILES ${TARV_ICON_FILES})
