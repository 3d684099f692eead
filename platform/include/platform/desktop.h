#pragma once
// Reaching the windows of other programs on the user's desktop. Every platform program
// that runs on the desktop host answers, over the session bus, for its own top-level
// windows: which command its menu bar gives for a menu and an item named by their first
// words, and the posting of such a command to the window. A program can thus send a
// menu command to a window of another platform program found under the pointer, as it
// would to one of its own.
//
// Nothing of this works under the headless host, nor without a session bus: every call
// then finds no window of another program.

#include "platform/user.h"

#include <cstdint>
#include <string>

namespace platform::desktop {

// A top-level window of another program: the bus name of the program that owns it and
// the desktop's id of the window.
struct ForeignTarget {
    std::string program;
    std::uint64_t window = 0;
};

enum class ForeignWindow {
    None,    // no window of any program at the point: the bare desktop, or no desktop at all
    Own,     // the desktop shows a window of this program there
    Other,   // another program's window, which gave no such command (or is not a platform program)
    Command, // another platform program's window, whose menu gave the command
};

// Looks at what the desktop shows at `screen_point` (platform screen coordinates) and,
// when it is a window of another platform program, asks that program for the command of
// the item of its menu bar whose first word is `item_word` in the popup whose first word
// is `menu_word`. A first word is the text up to the first space, tab or backspace,
// compared without regard to case; the first match wins. Only `Command` sets `*command`
// and `*target`. Blocks for at most about a second when the other program does not answer.
ForeignWindow ForeignMenuCommand(POINT screen_point, char const* menu_word, char const* item_word, UINT* command,
                                 ForeignTarget* target);

// Has the program of `target` give its window the keyboard focus and post it WM_COMMAND
// with `command` (lParam 0). The program posts only a command that its menu still gives
// for the same words; false when it refuses, the window is gone or the program does not
// answer.
bool PostForeignCommand(ForeignTarget const& target, char const* menu_word, char const* item_word, UINT command);

} // namespace platform::desktop
