# The pack sheet hands over to the settings window (VIP and coins pages).
target_link_libraries(${TARV_AREA} PUBLIC tarv_settings)
