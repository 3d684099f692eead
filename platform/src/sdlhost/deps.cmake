# The desktop host shows windows and takes input through SDL2's video subsystem, rings the
# X server's bell through Xlib, and answers other programs on the session bus for its
# windows. It is the desktop library (see platform/CMakeLists.txt), not the platform.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_SDL_VIDEO REQUIRED IMPORTED_TARGET sdl2 x11)
pkg_check_modules(VELMORA_DESKTOP_SDBUS REQUIRED IMPORTED_TARGET sdbus-c++)
target_link_libraries(velmora_desktop PRIVATE PkgConfig::VELMORA_SDL_VIDEO PkgConfig::VELMORA_DESKTOP_SDBUS)
