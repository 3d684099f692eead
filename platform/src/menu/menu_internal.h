#pragma once
// The menu manager's state: the menu table, the layout of bars and popups, and the
// tracking state that the bar painter and the popup windows read.

#include "platform/menu.h"

#include "wm/wm_internal.h"

#include <map>
#include <string>
#include <vector>

namespace platform::menu::detail {

struct Item {
    UINT flags = 0; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, MF_SYSMENU
    WORD id = 0;
    HMENU popup = 0;
    std::string text;
};

struct Menu {
    std::vector<Item> items;
    bool is_popup = false;
};

Menu* find_menu(HMENU menu);
// The item of a command id, searching the popups depth first; nullptr when none.
Item* find_command(HMENU menu, UINT id);
// The menu of a window that is a top-level window with a bar.
HMENU bar_of(HWND window);

// The font menus are drawn with, and its height.
HFONT menu_font();
int text_width(std::string const& text); // "&" not counted, up to a tab
// The parts of an item text before and after its tab.
std::string left_part(std::string const& text);
std::string right_part(std::string const& text);
using platform::wm::detail::mnemonic_of;

// Bar items in window coordinates (empty rectangles for items that do not fit).
std::vector<RECT> bar_layout(HWND window);
RECT bar_rect_in_window(HWND window);

// A popup window's layout.
constexpr int kPopupCheckWidth = 18;
constexpr int kPopupRightMargin = 18;
constexpr int kPopupGap = 18;
constexpr int kSeparatorHeight = 8;
int popup_item_height();
SIZE popup_size(HMENU menu);
// Item rectangles in the popup's client coordinates.
std::vector<RECT> popup_layout(HMENU menu);

// Tracking.
struct Level {
    HMENU menu = 0;
    int selected = -1;
    HWND window = 0;
};

struct Tracker {
    HWND owner = 0;
    HMENU bar = 0;
    HMENU system = 0;
    bool bar_mode = true; // false for TrackPopupMenu
    int bar_selected = kNone;
    std::vector<Level> popups;
    bool done = false;
    UINT command = 0;
    bool system_command = false;
    bool chosen = false;
    static constexpr int kNone = -2;
};

Tracker* tracker();
void ensure_hooks();
void paint_bar(HWND window, HMENU menu, HDC dc, RECT bar);
void track(HWND window, WPARAM command, LPARAM lParam);
LRESULT popup_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void draw_check(HDC dc, RECT const& cell, COLORREF color);

} // namespace platform::menu::detail
