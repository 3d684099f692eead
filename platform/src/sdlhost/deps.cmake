# The desktop host shows windows and takes input through SDL2's video subsystem, and
# rings the X server's bell through Xlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_SDL_VIDEO REQUIRED IMPORTED_TARGET sdl2 x11)
target_link_libraries(velmora_platform PRIVATE PkgConfig::VELMORA_SDL_VIDEO)
