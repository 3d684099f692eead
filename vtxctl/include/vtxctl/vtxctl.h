#pragma once
// VTXCTL, the control library: a slider, a peak meter and a toggle button that any
// program can register under class names of its own choosing, an About box that shows a
// program's name and icon, and a call that unregisters a class. The library builds its
// own control colours when it is loaded and frees everything it made when it is
// unloaded. The exports keep their plain names (no C++ decoration).

#include "controls/fnbutton_protocol.h"
#include "platform/user.h"

#if defined(VTXCTL_BUILDING)
#define VTXCTL_API __attribute__((visibility("default")))
#else
#define VTXCTL_API
#endif

// The record a caller of ABOUTBOX passes (100 bytes, little-endian).
#pragma pack(push, 1)
struct AboutBoxInfo {
    WORD size;      // 100; not read
    WORD hwndOwner; // the window that owns the dialog
    char name[94];  // the program's name, zero-terminated (read up to 93 characters)
    WORD hIcon;     // drawn in the dialog
};
#pragma pack(pop)
static_assert(sizeof(AboutBoxInfo) == 100, "the About record is 100 bytes");

// Slider: style bit 0 makes it vertical. SETPOS takes a value 0 .. 255 (larger counts as
// 255). The slider tells its parent of every move by the registered message "PM_SLIDER"
// (sent): wParam the slider, lParam the value, left and bottom 0, right and top 255.
constexpr DWORD VTX_VERTICAL = 0x0001;
constexpr UINT SETPOS = WM_USER + 3;
constexpr const char* kSliderMessageName = "PM_SLIDER";

// Peak meter: style bit 0 makes it vertical. SETPEAK takes the level 0 .. 256 (larger
// counts as 256); SETPEAKZONE sets the end of the green (wParam 0) or yellow (wParam 1)
// zone to lParam / 256 of the meter (lParam 1 .. 255; other values are ignored).
constexpr UINT SETPEAK = WM_USER + 0;
constexpr UINT SETPEAKZONE = WM_USER + 1;

// Bitmaps of the library: the thumbs of horizontal (101) and vertical (102) sliders.
constexpr WORD kHorizontalThumbId = 101;
constexpr WORD kVerticalThumbId = 102;

extern "C" {

// Ordinal 1: the exit procedure; runs _WEP. Returns 1.
VTXCTL_API int WEP(int exit_type);
// Ordinal 2: shows the About dialog modally, owned by lpab->hwndOwner, with the caption
// "About <name>", the name and the icon. Does nothing for a null record.
VTXCTL_API void ABOUTBOX(const AboutBoxInfo* lpab);
// Ordinal 3: the About dialog's procedure.
VTXCTL_API BOOL ABOUTPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 4: registers the slider class under the name (once; later calls report 1 at
// once). Returns 1, also when the registration failed.
VTXCTL_API int REGSNDCNTRLCLASS(const char* lpszClassName);
// Ordinal 5.
VTXCTL_API LRESULT SLIDERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 6: registers the peak meter class under the name; returns 1, also on failure.
VTXCTL_API int REGPEAKMETERCLASS(const char* lpszClassName);
// Ordinal 7.
VTXCTL_API LRESULT PEAKMETERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 8: registers the toggle button class under the name; 1 on success (or when it
// is registered already), 0 when the registration failed.
VTXCTL_API int REGTOGGLEBUTTONCLASS(const char* lpszClassName);
// Ordinal 9: the toggle button's procedure. Each click flips it between up and down and
// posts WM_COMMAND (id, MAKELONG(button, new state)) to the parent.
VTXCTL_API LRESULT FNBUTTON(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 10: unregisters a class the library registered; 1 on success, 0 otherwise.
VTXCTL_API int UNREGISTERVTXCTL(const char* lpszClassName);
// Ordinal 11: deletes every drawing object the library made. Returns 1.
VTXCTL_API int _WEP();

} // extern "C"
