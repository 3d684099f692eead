#pragma once
// The status lines ("StatusBar"): two sunken panes with a short text each. The main
// window stacks two of them, which gives four text slots (0 and 1 in the first window,
// 2 and 3 in the second). The second doubles as the toolbar's help line: one sentence
// about the button under the pointer across its whole width, until it is next repainted.

#include "controls/control_colors.h"
#include "platform/user.h"

// A slot holds at most this many characters; longer texts are cut.
constexpr int kStatusTextMax = 39;

// Registers "StatusBar" for `instance`; 0 on failure.
ATOM RegisterStatusLineClass(HINSTANCE instance);
LRESULT STATUSBARWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The two status windows the slots go to (0 for none: setting its slots does nothing).
void SetStatusWindows(HWND first, HWND second);

// Copies `text` into slot 0 to 3 and repaints its window at once. Other slots are ignored.
void SetStatusText(int slot, const char* text);
// The text of a slot ("" for a slot or window that does not exist).
const char* StatusText(int slot);

// The string id of the help sentence for a toolbar command, 0 for none.
UINT HelpStringForCommand(UINT command);
// Paints the help sentence of `command` across the second window (the toolbar's
// notification 513).
void ShowHelpForCommand(UINT command);
// Brings the two panes of the second window back (the toolbar's notification 515).
void EndToolbarHelp();

// The sunken frame of the panes, in the program's colours (the picture control draws
// with it too).
void DrawProgramSunkenFrame(HDC dc, RECT r);
