// The desktop's bell. Apart from the rest of the host because the window-system headers
// define names (Window, None, Status) that clash with the platform's.
#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::host::sdl {

void ring_bell(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        XBell(info.info.x11.display, 0);
        XFlush(info.info.x11.display);
    }
#endif
    // Other desktops offer programs no bell; the beep stays silent there.
}

} // namespace platform::host::sdl
