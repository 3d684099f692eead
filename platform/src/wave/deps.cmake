# The desktop's audio server through SDL2's audio subsystem, in the desktop library (see
# platform/CMakeLists.txt).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_SDL_AUDIO REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(velmora_desktop PRIVATE PkgConfig::VELMORA_SDL_AUDIO)
