#pragma once
// Reaching the windows of other programs on the user's desktop. Every platform program
// that runs on the desktop host answers, over the session bus, for its own top-level
// windows, and for one thing only: pasting the clipboard into its window that the desktop
// shows at a point (a picture dropped there). It decides itself which of its windows that
// is, and runs that window's own Edit > Paste when the item is enabled; no caller can name
// a window, a menu item or a command.
//
// Nothing of this works under the headless host, nor without a session bus: every call
// then finds no window of another program.

#include "platform/user.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::desktop {

// A window of another program at a desktop point: the bus name of the program that owns
// it and the point, in the desktop's coordinates.
struct ForeignTarget {
    std::string program;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

enum class ForeignWindow {
    None,  // no window of any program at the point: the bare desktop, or no desktop at all
    Own,   // the desktop shows a window of this program there
    Other, // another program's window without an Edit menu with a Paste item (or not a platform program)
    Paste, // another platform program's window whose Edit menu has a Paste item
};

// Looks at what the desktop shows at `screen_point` (platform screen coordinates) and,
// when it is a window of another platform program, asks that program whether the window
// has an Edit menu ("&Edit") with a Paste item ("&Paste"), by first words up to a space,
// tab or backspace without regard to case. Only `Paste` sets `*target`. Blocks for at
// most about a second when the other program does not answer.
ForeignWindow ForeignPasteTarget(POINT screen_point, ForeignTarget* target);

// Asks the program of `target` to paste the clipboard into its window at the point: it
// gives that window the keyboard focus and posts it its Paste command (lParam 0) when the
// item is enabled. Returns at once; `done` runs later from the message loop with whether
// the program pasted (false when it refused, the window is gone or it did not answer).
void PasteIntoForeignWindow(ForeignTarget const& target, std::function<void(bool)> done);

} // namespace platform::desktop
