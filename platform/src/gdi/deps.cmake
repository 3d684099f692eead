# The graphics layer renders fonts with FreeType, finds them with fontconfig, and writes
# PNG snapshots with libpng.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_GDI_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
find_package(PNG REQUIRED)
target_link_libraries(velmora_platform PRIVATE PkgConfig::VELMORA_GDI_FONTS PNG::PNG)
