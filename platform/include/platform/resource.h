#pragma once
// Resources of the modules: string tables, menus, accelerators, dialog templates,
// bitmaps, icons and cursors, compiled in from readable text files and looked up by
// (instance, type, name). A name is a number (MAKEINTRESOURCE, or a text "#123") or a
// text compared without regard to case.
//
// The files, one resource kind each (blank lines and lines starting with "#" are skipped):
//   strings:      123 "text with C escapes"
//   menu:         MENU name / POPUP "text" ... END / ITEM id "text" [GRAYED] [CHECKED]
//                 [INACTIVE] / SEPARATOR / END
//   accelerators: ACCELERATORS name / key id [SHIFT] [CONTROL] [ALT] ... / END
//                 (key: a virtual key name such as F12 or DELETE, or a letter or digit)
//   dialogs:      DIALOG name x y cx cy / STYLE flags / CAPTION "text" / FONT points "face"
//                 / CONTROL "class" id "text" x y cx cy [flags] ... / END
//   pictures:     BITMAP|ICON|CURSOR name width height [hot_x hot_y] / rows / END
//                 Rows are one character a pixel: 0-9 and a-f index the 16 standard
//                 colours, "." is transparent (icons and cursors), "~" inverts.
// Style flags are names (WS_CHILD, DS_MODALFRAME, ...) or numbers joined by "|".

#include "platform/gdi.h"
#include "platform/user.h"

#include <string>
#include <vector>

using HRSRC = HANDLE;

inline const char* const RT_CURSOR = MAKEINTRESOURCE(1);
inline const char* const RT_BITMAP = MAKEINTRESOURCE(2);
inline const char* const RT_ICON = MAKEINTRESOURCE(3);
inline const char* const RT_MENU = MAKEINTRESOURCE(4);
inline const char* const RT_DIALOG = MAKEINTRESOURCE(5);
inline const char* const RT_STRING = MAKEINTRESOURCE(6);
inline const char* const RT_ACCELERATOR = MAKEINTRESOURCE(9);

inline const char* const IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const char* const IDI_HAND = MAKEINTRESOURCE(32513);
inline const char* const IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const char* const IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const char* const IDI_ASTERISK = MAKEINTRESOURCE(32516);

// Copies string `id` of the module cut to `size` - 1 characters and returns the length
// copied; 0 (and an empty buffer) when there is no such string.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);
// A new colour bitmap of a picture; 0 when there is none (the caller deletes it).
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
// An icon of the module (instance 0: a system icon), made once and kept.
HICON LoadIcon(HINSTANCE instance, const char* name);

// The resource of that type and name, or 0.
HRSRC FindResource(HINSTANCE instance, const char* name, const char* type);
// A global block with the resource's definition as written in its file (the block is
// the caller's; FreeResource frees it).
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
void* LockResource(HGLOBAL data);
BOOL UnlockResource(HGLOBAL data);
BOOL FreeResource(HGLOBAL data);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);

// Menu item flags as the menu manager uses them.
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;

namespace platform::res {

struct MenuItem {
    UINT flags = 0; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
    WORD id = 0;
    std::string text;
    std::vector<MenuItem> items; // of a popup
};

struct Menu {
    std::vector<MenuItem> items;
};

struct Accelerator {
    BYTE flags = FVIRTKEY; // FVIRTKEY with FSHIFT, FCONTROL, FALT
    WORD key = 0;          // virtual key
    WORD command = 0;
};

struct DialogControl {
    std::string class_name;
    std::string text;
    WORD id = 0;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

struct DialogTemplate {
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::string caption;
    int font_points = 0; // 0: no font given
    std::string font_face;
    std::vector<DialogControl> controls;
};

// A picture as palette indices, one byte a pixel, top row first: 0-15 a colour of the
// standard 16, kTransparent, kInverted.
struct Picture {
    static constexpr BYTE kTransparent = 16;
    static constexpr BYTE kInverted = 17;
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<BYTE> pixels;
};

// The standard 16 colours, by index.
COLORREF PaletteColor(int index);

// The parsed resources, or nullptr when the module has none of that name. The pointers
// stay valid while the module is registered.
const Menu* FindMenu(HINSTANCE instance, const char* name);
const std::vector<Accelerator>* FindAccelerators(HINSTANCE instance, const char* name);
const DialogTemplate* FindDialog(HINSTANCE instance, const char* name);
const DialogTemplate* DialogOf(HRSRC resource);
// kind: RT_BITMAP, RT_ICON or RT_CURSOR.
const Picture* FindPicture(HINSTANCE instance, const char* kind, const char* name);

} // namespace platform::res
