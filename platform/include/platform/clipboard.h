#pragma once
// The clipboard, shared by every application in the process. One window at a time holds
// it open; that window may open it again, and each open needs its own close. Emptying it
// makes the window that holds it the owner. Data put on it becomes the clipboard's: a
// global block (for CF_METAFILEPICT a block holding a METAFILEPICT, whose metafile goes
// with it; for CF_BITMAP a bitmap). A format put on without data is rendered by the owner
// when someone asks for it (WM_RENDERFORMAT, sent at once), and all such formats are
// rendered when the owner is about to be destroyed (WM_RENDERALLFORMATS).
//
// Between programs: when the session has a bus, the program whose window emptied the
// clipboard last holds it for every platform program of the session, which then reads
// its formats (registered ones matched by name) and has its offered formats rendered by
// its owner; a program whose clipboard another program takes loses its contents as if
// another application had emptied it (the owner gets WM_DESTROYCLIPBOARD). On the desktop
// host the desktop's own clipboard is met the same way, in the desktop's formats. Opening
// stays a matter of each program: another program's open is not seen. The setting
// VELMORA_PRIVATE_CLIPBOARD=1 keeps the clipboard within the program (test isolation).
//
// What a program holds does not go with it: when the owner window is destroyed (after
// WM_RENDERALLFORMATS) and formats with data are left, they are handed to the session's
// clipboard keeper, the program velmora-clipboard beside the running program (or the one
// the setting VELMORA_CLIPBOARD_KEEPER names), which holds them until another program
// takes the clipboard. Without a keeper, or with VELMORA_PRIVATE_CLIPBOARD=1, nothing is
// handed over.

#include "platform/user.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_SYLK = 4;
constexpr UINT CF_DIF = 5;
constexpr UINT CF_TIFF = 6;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;
constexpr UINT CF_PENDATA = 10;
constexpr UINT CF_RIFF = 11;
constexpr UINT CF_WAVE = 12;

// Opens the clipboard for `window`. FALSE when another window holds it open (or
// `window` is neither 0 nor a live window); TRUE again, one level deeper, for the window
// that holds it already.
BOOL OpenClipboard(HWND window);
// Ends one open. FALSE when the clipboard is not open.
BOOL CloseClipboard();
// Frees every format, sends WM_DESTROYCLIPBOARD to the old owner, and makes the window
// holding the clipboard open its owner. FALSE when the clipboard is not open.
BOOL EmptyClipboard();
// Puts `data` on the clipboard under `format`, replacing (and freeing) what the format
// held; data 0 offers the format for rendering later by the owner. Allowed while the
// clipboard is open, and while the owner renders (WM_RENDERFORMAT, WM_RENDERALLFORMATS).
// Returns `data` (0 for an offer, which has no handle), and 0 when not allowed: the
// clipboard is neither open nor being rendered, the format is 0, or an offer is made
// while no window owns the clipboard.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's data for `format` (the caller must not free it), rendered first by the
// owner when it was only offered. 0 when the clipboard is not open, the format is not
// there, or the owner did not render it.
HANDLE GetClipboardData(UINT format);
// The format after `format` in the order they were put on (0: the first); 0 after the
// last, or when the clipboard is not open.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
// Whether the format is on the clipboard, with data or offered.
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();
// The window holding the clipboard open, 0 when none (or when it was opened for no window).
HWND GetOpenClipboardWindow();
// The number of a registered format (0xC000 and up), the same for names equal without
// regard to case, and the same number RegisterWindowMessage gives the name. 0 for an
// empty name.
UINT RegisterClipboardFormat(const char* name);
// The name a registered format was given; 0 for a standard or unknown format.
int GetClipboardFormatName(UINT format, char* name, int size);

namespace platform {
// The keeper's work, on the descriptor a hand-over gave it: takes the formats sent, puts
// them on its clipboard for the session (and the desktop, when the desktop host runs),
// and runs a message loop until another program takes the clipboard or the session bus
// goes. Never hands over itself. The exit status: 0 after serving, 1 when nothing usable
// came or there is nobody to serve, 2 when the descriptor is not a hand-over's.
int RunClipboardKeeper(int descriptor);
} // namespace platform

namespace platform::test {
// Frees every format and forgets the owner and any open: a fresh clipboard.
void ResetClipboard();
} // namespace platform::test
