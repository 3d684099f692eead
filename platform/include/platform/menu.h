#pragma once
// Menus and accelerator tables. A menu is a list of items (commands, popups that open
// further menus, separators); the menu bar of a top-level window is drawn in its frame,
// and the user opens it with the mouse, with Alt or F10 and the arrows, or with
// Alt+letter. Before a menu opens the owner gets WM_INITMENU (and WM_INITMENUPOPUP for
// each popup), so it can gray and check items; a chosen item is posted to the owner as
// WM_COMMAND with its id and a zero long parameter (items of the system menu as
// WM_SYSCOMMAND). Grayed items cannot be chosen.
//
// Menus are 16-bit handles in a table of their own; every function given a handle that
// is not a live menu does nothing and returns 0 (-1 where the result is a state or an id).

#include "platform/resource.h"
#include "platform/user.h"

#include <vector>

// Item flags beyond those in resource.h.
constexpr UINT MF_INSERT = 0x0000;
constexpr UINT MF_CHANGE = 0x0080;
constexpr UINT MF_APPEND = 0x0100;
constexpr UINT MF_DELETE = 0x0200;
constexpr UINT MF_REMOVE = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_UNHILITE = 0x0000;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_HELP = 0x4000;
constexpr UINT MF_SYSMENU = 0x2000;

// WM_SYSCOMMAND commands that start menu tracking: by the keyboard (the low byte of the
// long parameter holds the mnemonic character, 0 for Alt alone or F10) and by the mouse
// (the long parameter holds the screen point).
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_MOUSEMENU = 0xF090;

HMENU CreateMenu();       // an empty menu bar
HMENU CreatePopupMenu();  // an empty popup
// Destroys the menu and the popups it holds. A menu attached to a window is destroyed
// with the window.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// A menu resource of the module, as a new menu (the caller or the window it is given
// to owns it). 0 when the module has no such menu.
HMENU LoadMenu(HINSTANCE instance, const char* name);

// `id_or_popup` is the command id, or the popup's handle with MF_POPUP. With
// MF_SEPARATOR the text is ignored. FALSE for a bad popup handle.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text);
// Replaces an item (found by command, searching the popups too, or by position) with a
// new kind, id and text. A popup that is replaced by a command is destroyed.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text);
// RemoveMenu leaves a removed popup alive, DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);

// MF_ENABLED, MF_GRAYED or MF_DISABLED, by command (the popups are searched) or by
// position. Returns the previous state, -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT id_or_position, UINT flags);
// MF_CHECKED or MF_UNCHECKED; returns the previous check state, -1 for no such item.
int CheckMenuItem(HMENU menu, UINT id_or_position, UINT flags);
// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR); for a
// popup the high byte holds its item count. -1 for no such item.
UINT GetMenuState(HMENU menu, UINT id_or_position, UINT flags);
HMENU GetSubMenu(HMENU menu, int position); // 0 unless the item opens a popup
int GetMenuItemCount(HMENU menu);           // -1 for a bad handle
// The command id at a position; -1 (0xFFFF) for a popup or a position outside the menu,
// 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// The command of an item of `window`'s menu bar found by first words: the popup whose
// text, up to its first space, tab or backspace, equals `menu_word` without regard to
// case, and in it the first item that matches `item_word` the same way (texts are read
// up to 127 characters; the first matching popup is the only one searched). FALSE when
// there is none.
BOOL FindMenuCommand(HWND window, const char* menu_word, const char* item_word, UINT* command);
// The same search, for an item that is enabled at this moment: the owner first sets its
// menu state as when the user opens that popup (WM_INITMENU, then WM_INITMENUPOPUP), and
// the item must still be there, be a command (not a separator or popup) and not be grayed.
BOOL FindEnabledMenuCommand(HWND window, const char* menu_word, const char* item_word, UINT* command);
// Copies the item's text (with its "&" and the shortcut after the tab) cut to
// `size` - 1 characters; returns the length copied, 0 when there is no such item.
int GetMenuString(HMENU menu, UINT id_or_position, char* text, int size, UINT flags);

// The window's system menu (Restore, Minimize, Close), made on first use. With `revert`
// the window's own copy is put back to the standard one and 0 is returned.
HMENU GetSystemMenu(HWND window, BOOL revert);

// Shows a popup at a screen point and tracks it until an item is chosen or the user
// leaves it; the chosen command goes to `owner`. FALSE for a bad menu or owner.
constexpr UINT TPM_LEFTALIGN = 0x0000;
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* not_used);

// Accelerator tables: a resource of the module, kept for the module's life (the same
// handle for the same name). 0 when there is none.
HACCEL LoadAccelerators(HINSTANCE instance, const char* name);
// For a key-down (WM_KEYDOWN or WM_SYSKEYDOWN) that matches an entry of the table (the
// virtual key with exactly the entry's Shift, Ctrl and Alt state): when the command is
// an item of the window's menu the window first gets WM_INITMENU; a grayed or disabled
// item then sends nothing; otherwise the window is sent WM_COMMAND(command, MAKELONG(0, 1)).
// Returns TRUE for a matching key (the key is used up even when nothing was sent),
// FALSE otherwise, for a bad table or a window that is not live.
int TranslateAccelerator(HWND window, HACCEL table, const MSG* msg);

namespace platform::menu {
// Whether a menu is being tracked (a popup is open or the bar is selected), for tests.
bool IsTracking();
// The screen rectangle of a window's menu-bar item (system menu box: position -1);
// empty when there is no such item. For tests and for placing popups.
RECT BarItemRect(HWND window, int position);
// The open popup windows, outermost first, and the screen rectangle of an item in one.
std::vector<HWND> OpenPopups();
RECT PopupItemRect(HWND popup, int position);
} // namespace platform::menu
