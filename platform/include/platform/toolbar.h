#pragma once
// The toolbar: a strip of image buttons across the top of a window's client area. A click
// on a button posts its command to the parent as WM_COMMAND (wParam the command, lParam
// the toolbar and BN_CLICKED). While the pointer moves over the toolbar the parent is sent
// WM_COMMAND with the toolbar's own id: TBN_BUTTONHOVER with the button's command in the
// low word of lParam whenever the pointer comes onto another button, and TBN_LEAVE (with
// the toolbar in the low word) once it has left the toolbar.

#include "platform/user.h"

#include <cstdint>

// A button record as the program lays it out: 6 bytes.
struct TBBUTTON {
    std::int16_t iBitmap; // image index in the strip; -1 for none
    WORD idCommand;
    BYTE fsState;
    BYTE fsStyle;
};
static_assert(sizeof(TBBUTTON) == 6, "a button record is 6 bytes");

constexpr BYTE TBSTATE_CHECKED = 0x01;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_HIDDEN = 0x08;
constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_SEP = 0x01;

constexpr WORD TBN_BUTTONHOVER = 513;
constexpr WORD TBN_LEAVE = 515;

// The images are 16 x 15 pixels side by side; buttons are 24 x 22, separators 8 wide, and
// the toolbar is 27 pixels high across the parent's client width.
constexpr int kToolbarImageWidth = 16;
constexpr int kToolbarImageHeight = 15;
constexpr int kToolbarButtonWidth = 24;
constexpr int kToolbarButtonHeight = 22;
constexpr int kToolbarSeparatorWidth = 8;
constexpr int kToolbarHeight = 27;

// Makes the toolbar as a child `id` of `parent` with `style` (WS_CHILD is added), from the
// strip bitmap `bitmap_id` of `bitmap_instance` holding `image_count` images and the
// `button_count` records (copied). Returns the toolbar, or 0 when the parent is not a
// window, the bitmap cannot be loaded, or a count is negative.
HWND CreateToolbar(HWND parent, DWORD style, WORD id, int image_count, HINSTANCE bitmap_instance, WORD bitmap_id,
                   const TBBUTTON* buttons, int button_count);

namespace platform::toolbar {
// A button's rectangle in the toolbar's client coordinates (empty for a bad index).
RECT ButtonRect(HWND toolbar, int index);
// Whether the button is drawn pressed now.
bool IsButtonDrawnPressed(HWND toolbar, int index);
} // namespace platform::toolbar
