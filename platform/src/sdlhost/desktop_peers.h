#pragma once
// The desktop host's side of platform::desktop: this program answers on the session bus
// for its own top-level windows, and finds the windows of other platform programs on the
// desktop. The host tells it where the desktop is and which desktop windows it made.

#include "platform/desktop.h"
#include "platform/user.h"

#include <SDL.h>

#include <functional>

namespace platform::host::sdl::peers {

// Starts serving (when there is a session bus) with the desktop's bounds and scale, as
// the host maps platform screen coordinates onto the desktop.
void Start(int scale, SDL_Rect desktop);
void Stop();
// A desktop window now shows the top-level window `handle` / no longer does.
void WindowMapped(HWND handle, SDL_Window* window);
void WindowUnmapped(SDL_Window* window);
// The pointer's place on the desktop and the buttons held (bit 0 left, 1 right, 2
// middle), asked of the window system itself; false before a window was mapped.
bool QueryPointer(int* x, int* y, unsigned* buttons);
// This program's desktop window that has the keyboard focus, asked of the window system
// itself; nullptr when another program's window has it, or none does.
SDL_Window* FocusedWindow();
// Maps (raised) or unmaps a desktop window of this program through the window system
// itself, which leaves the keyboard focus where it is; false when that cannot be done.
bool ShowWithoutFocus(SDL_Window* window, bool show);
// platform::desktop::ForeignPasteTarget and PasteIntoForeignWindow on the desktop host.
platform::desktop::ForeignWindow ForeignPasteTarget(POINT screen_point, platform::desktop::ForeignTarget* target);
void PasteIntoForeignWindow(platform::desktop::ForeignTarget const& target, std::function<void(bool)> done);

} // namespace platform::host::sdl::peers
