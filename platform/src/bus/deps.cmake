# The session bus carries the embedding library's calls and the clipboard between the
# programs of a session, through sdbus-c++.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_SDBUS REQUIRED IMPORTED_TARGET sdbus-c++)
target_link_libraries(velmora_platform PRIVATE PkgConfig::VELMORA_SDBUS)
