# The desktop's audio server through SDL2's audio subsystem.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_SDL_AUDIO REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(velmora_platform PRIVATE PkgConfig::VELMORA_SDL_AUDIO)
