# The graphics layer writes PNG snapshots with libpng. Its font engine, the library of its
# own beside the platform (see platform/CMakeLists.txt), renders fonts with FreeType and
# finds them with fontconfig.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_GDI_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
find_package(PNG REQUIRED)
target_link_libraries(velmora_platform PRIVATE PNG::PNG)
target_link_libraries(velmora_fonts PRIVATE PkgConfig::VELMORA_GDI_FONTS)
