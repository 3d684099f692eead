#pragma once
// Dropped files and help. A window that accepts files (DragAcceptFiles) receives
// WM_DROPFILES with a drop handle in wParam when a list of paths is dropped on it or on
// a child of it that does not accept them itself; the handle is a global block that
// DragFinish frees.

#include "platform/user.h"

#include <span>
#include <string>

using HDROP = HANDLE;

// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND window, BOOL accept);
// With index 0xFFFF: the number of files. With a null buffer: the length of name
// `index`. Otherwise copies name `index` cut to `size` - 1 characters and returns the
// length copied. 0 for a handle that is not a drop or an index past the end.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
// Where the files were dropped, in the client coordinates of the window that got them;
// TRUE when that was in its client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the drop handle.
void DragFinish(HDROP drop);

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;

// HELP_INDEX (and HELP_CONTENTS, HELP_CONTEXT) opens the help at its contents in the
// desktop's browser (xdg-open), started without a shell and not waited for. The help is
// the file named, or else the HTML document of the same name beside it (velmora.hlp:
// velmora.html). When there is none, or no program to show it, a message box says where
// the file is or should be, and the result is FALSE. HELP_QUIT is accepted (TRUE) and closes nothing,
// since the viewer is a program of its own. Other commands give FALSE.
BOOL WinHelp(HWND window, const char* help_file, UINT command, DWORD data);

namespace platform::test {
// Drops `paths` at a screen point as the desktop would: on the window under it, or on
// the nearest parent of it that accepts files. The message is posted. Returns the window
// that gets WM_DROPFILES, 0 when none accepts (nothing is made then).
HWND DropFiles(POINT screen_point, std::span<const std::string> paths);
// Replaces the start of the help viewer (null: the desktop's own again); the function
// gets the address to open (file://...#contents) and returns whether it started.
using HelpViewer = bool (*)(const char* path);
void SetHelpViewer(HelpViewer viewer);
} // namespace platform::test
