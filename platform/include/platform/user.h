#pragma once
// The window manager: window classes and windows, the message queue, painting, input
// (mouse, keyboard, focus, activation, capture, caret, cursors), timers and system
// metrics. Windows draw straight onto the virtual screen through the graphics layer; a
// window's context is clipped to what of it is visible (windows above it and its own
// children are cut out). All of it runs on the one user-interface thread, except
// PostMessage, which any thread may call.
//
// Handles are 16-bit. Functions given a handle that is not a live window do nothing and
// return 0 (or FALSE).

#include "platform/gdi.h"
#include "platform/messagebox_styles.h"
#include "platform/types.h"

#include <cstdint>

using HWND = HANDLE;
using HMENU = HANDLE;
using HCURSOR = HANDLE;
using HACCEL = HANDLE;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT id, DWORD time);

// Resource names: a number travels in a name pointer whose value is below 0x10000.
inline const char* MAKEINTRESOURCE(WORD id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// ---------------------------------------------------------------------------------
// Messages

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYOPEN = 0x0013;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_PAINTICON = 0x0026;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_KEYLAST = 0x0108;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELAST = 0x0209;
// The wheel: to the window under the pointer; a child passes it on to its parent unless it
// handles it. wParam is the signed distance turned, WHEEL_DELTA a notch, positive away from
// the user; lParam the pointer on the screen; GetKeyState tells the modifiers.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_RENDERFORMAT = 0x0305;
constexpr UINT WM_RENDERALLFORMATS = 0x0306;
constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// Hit-test codes (the low word of WM_SETCURSOR's lParam).
constexpr int HTERROR = -2;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTMENU = 5;
constexpr int HTMINBUTTON = 8;
constexpr int HTBORDER = 18;

// WM_CTLCOLOR kinds (the high word of lParam; the low word is the control).
constexpr WORD CTLCOLOR_MSGBOX = 0;
constexpr WORD CTLCOLOR_EDIT = 1;
constexpr WORD CTLCOLOR_LISTBOX = 2;
constexpr WORD CTLCOLOR_BTN = 3;
constexpr WORD CTLCOLOR_DLG = 4;
constexpr WORD CTLCOLOR_SCROLLBAR = 5;
constexpr WORD CTLCOLOR_STATIC = 6;

// Mouse message wParam flags.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// ---------------------------------------------------------------------------------
// Classes

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    // A brush, or a system colour index + 1 (COLOR_WINDOW + 1), or 0 for none.
    HBRUSH hbrBackground = 0;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// The largest number of extra bytes a class or window may ask for.
constexpr int kMaxExtraBytes = 40;

// Registers a class for `hInstance` (every instance sees it when CS_GLOBALCLASS is
// set). Returns 0 when the name is empty or already registered for that instance (or
// globally, for a global class), when the procedure is missing, or when the extra bytes
// are negative or above kMaxExtraBytes. Names compare without regard to case.
ATOM RegisterClass(const WNDCLASS* wc);
// Removes a class of `instance` (or a global class registered by it). FALSE when there is
// no such class or windows of it still exist.
BOOL UnregisterClass(const char* name, HINSTANCE instance);
// Fills `wc` with the class that a window created by `instance` under `name` would get
// (the instance's own, then global, then system classes; instance 0 asks for system
// classes only). FALSE when none is found.
BOOL GetClassInfo(HINSTANCE instance, const char* name, WNDCLASS* wc);
// The class name; returns its length (cut to `size` - 1).
int GetClassName(HWND window, char* name, int size);

constexpr int GCW_HBRBACKGROUND = -10;
constexpr int GCW_HCURSOR = -12;
constexpr int GCW_HICON = -14;
constexpr int GCW_STYLE = -26;
WORD GetClassWord(HWND window, int index);
WORD SetClassWord(HWND window, int index, WORD value);

// ---------------------------------------------------------------------------------
// Windows

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
// A top-level window that a click does not activate (open menus, a combo box's list).
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr int CW_USEDEFAULT = -32768;

// The creation record, passed in lParam of WM_NCCREATE and WM_CREATE. The size is the
// full window size, frame included.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = 0;
    HMENU hMenu = 0; // the child id for a child window
    HWND hwndParent = 0;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    DWORD style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// Creates a window. A child (WS_CHILD) needs a parent and takes `menu` as its id; a
// top-level window may have an owner (`parent`) and a menu. The window gets WM_NCCREATE
// (0 fails the creation), WM_CREATE (-1 fails it; any other result goes on), WM_SIZE and
// WM_MOVE; with WS_VISIBLE it is then shown (a top-level one is activated). Text is
// stored by the default WM_NCCREATE, never through WM_SETTEXT. Returns 0 on failure: an
// unknown class, a child without a live parent, or a failed creation message.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
HWND CreateWindow(const char* class_name, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Destroys the window, its owned windows and its children: hides it, moves activation and
// focus away, sends WM_DESTROY to it and then to its children (parents before children),
// and WM_NCDESTROY in the reverse order. Timers, capture and posted messages of the
// windows go with them.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window); // the window and all its parents are visible
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = 0;
inline const HWND HWND_BOTTOM = 1;
inline const HWND HWND_TOPMOST = 0xFFFF;
inline const HWND HWND_NOTOPMOST = 0xFFFE;
// Moves, sizes and reorders a window (positions are in the parent's client coordinates,
// screen coordinates for a top-level window). HWND_TOPMOST and HWND_NOTOPMOST put a
// top-level window into or out of the always-on-top band.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND window);

// Enables or disables mouse and keyboard input; sends WM_ENABLE when the state changes.
// A window losing its input loses the focus and the capture too. Returns whether it was
// disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// SetWindowText sends WM_SETTEXT; GetWindowText sends WM_GETTEXT (cut to `size` - 1).
BOOL SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* text, int size);
int GetWindowTextLength(HWND window);

BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect); // screen coordinates
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// Maps points from one window's client coordinates to another's (0: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The deepest visible window under a screen point; disabled child windows are passed
// over (their parent is returned). 0 over the desktop.
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT client_point);

// The parent of a child window, the owner of a top-level one.
HWND GetParent(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
// Walks the window lists in z-order (children are kept in creation order, first on top).
HWND GetWindow(HWND window, UINT relation);
HWND GetTopWindow(HWND parent);

// Window words: non-negative offsets index the window's extra bytes (little-endian);
// reads and writes beyond them do nothing and return 0.
constexpr int GWW_HINSTANCE = -6;
constexpr int GWW_HWNDPARENT = -8;
constexpr int GWW_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
WORD GetWindowWord(HWND window, int offset);
WORD SetWindowWord(HWND window, int offset, WORD value);
LONG GetWindowLong(HWND window, int offset);
LONG SetWindowLong(HWND window, int offset, LONG value);
// The window procedure (the long form cannot hold a pointer on this host).
WNDPROC GetWindowProc(HWND window);
WNDPROC SetWindowProc(HWND window, WNDPROC procedure);
HINSTANCE GetWindowInstance(HWND window);

// The menu of a top-level window (menus themselves come with the menu manager).
HMENU GetMenu(HWND window);
// Attaches a menu: the client area shrinks by the menu bar's height (WM_SIZE follows).
BOOL SetMenu(HWND window, HMENU menu);
void DrawMenuBar(HWND window);

// ---------------------------------------------------------------------------------
// Messages and loops

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};

// Calls the window procedure at once and returns its result (0 for a dead window). Only
// the user-interface thread may send.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message; any thread may post. Window 0 posts to the thread's queue itself.
// FALSE when the window is dead (checked on the user-interface thread only).
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with `code` as its wParam. Every loop that takes it ends: a loop running
// inside a message handler leaves it pending for the loops around it, the outermost loop
// takes it away.
void PostQuitMessage(int code);

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;
// Messages come in this order: posted messages, the quit message, input, paints, timers.
// Paints and timer ticks are made when asked for (one tick per due timer, never piling
// up). `window` filters by window (0: all), `first`..`last` by number (both 0: all); the
// quit message passes every filter. GetMessage waits (on the host's clock) and returns 0
// for the quit message; waiting when nothing could ever arrive is a fatal error.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Waits until a message is available.
BOOL WaitMessage();
// Posts WM_CHAR (WM_SYSCHAR) for a key-down that gives a character. TRUE when it did.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// The number of a registered message for a name (compared without regard to case),
// 0xC000 and up, the same for the same name; 0 for an empty name.
UINT RegisterWindowMessage(const char* name);
DWORD GetMessageTime();
DWORD GetMessagePos(); // MAKELONG(x, y) in screen coordinates
BOOL InSendMessage();

// The default handling: stores and returns the text, erases with the class background,
// paints the frame, validates on WM_PAINT, turns the close command and Alt+F4 into
// WM_CLOSE, destroys the window on WM_CLOSE, answers TRUE to WM_QUERYENDSESSION, gives
// the window-colour brush for WM_CTLCOLOR, sets the class cursor on WM_SETCURSOR (after
// asking the parent), and focuses an activated window.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------
// Painting

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE; // TRUE when the background still needs erasing
    RECT rcPaint{};
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[16] = {};
};

// Adds a client rectangle (null: the whole client area) to the update region; with
// `erase` the next paint erases first.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND window);
// Hides the caret, erases when asked (WM_ERASEBKGND), validates, and returns a context
// clipped to the update region.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the client area (window 0: the whole screen, drawing over every window).
HDC GetDC(HWND window);
// A context on the whole window, frame included.
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// ---------------------------------------------------------------------------------
// Keyboard, focus and activation

constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_CANCEL = 0x03;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_HELP = 0x2F;
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_OEM_1 = 0xBA;
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF;
constexpr UINT VK_OEM_3 = 0xC0;
constexpr UINT VK_OEM_4 = 0xDB;
constexpr UINT VK_OEM_5 = 0xDC;
constexpr UINT VK_OEM_6 = 0xDD;
constexpr UINT VK_OEM_7 = 0xDE;
// Letters and digits are their upper-case ASCII codes.

// The key's state as of the last message taken from the queue: negative while it is
// down, the low bit toggles at every press.
std::int16_t GetKeyState(int virtual_key);
// The key's state now, ahead of the queue.
std::int16_t GetAsyncKeyState(int virtual_key);

// Sends WM_KILLFOCUS to the window losing the focus, then WM_SETFOCUS to the new one
// (activating its top-level window first). Returns the previous focus.
HWND SetFocus(HWND window);
HWND GetFocus();
// Makes a top-level window the active one: WM_ACTIVATE(WA_INACTIVE) to the old,
// WM_ACTIVATE(WA_ACTIVE) to the new (lParam: the other window, minimized flag), and
// brings it to the top. Returns the previous active window.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();

// ---------------------------------------------------------------------------------
// Mouse, capture, cursors and caret

// While a window holds the capture every mouse message goes to it, in its client
// coordinates, which may be negative or beyond the client area.
HWND SetCapture(HWND window);
void ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);

// 500 ms and 4 pixels unless changed.
UINT GetDoubleClickTime();
void SetDoubleClickTime(UINT ms);

inline const char* const IDC_ARROW = MAKEINTRESOURCE(32512);
inline const char* const IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const char* const IDC_WAIT = MAKEINTRESOURCE(32514);
inline const char* const IDC_CROSS = MAKEINTRESOURCE(32515);
inline const char* const IDC_UPARROW = MAKEINTRESOURCE(32516);
inline const char* const IDC_SIZE = MAKEINTRESOURCE(32640);
inline const char* const IDC_ICON = MAKEINTRESOURCE(32641);
inline const char* const IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const char* const IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const char* const IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const char* const IDC_SIZENS = MAKEINTRESOURCE(32645);

// A system cursor (instance 0 and an IDC_ name) or a cursor resource of the module; the
// same handle every time. 0 when there is no such cursor.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
// Shows the cursor (0 hides it) and returns the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);

// One caret for the thread, owned by a window; it is hidden when made, blinks while
// shown, and is drawn by inverting pixels. BeginPaint hides it and EndPaint shows it again.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);
UINT GetCaretBlinkTime();
void SetCaretBlinkTime(UINT ms);

constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
// Asks the host for a beep of the kind (0xFFFF: the simple beep).
BOOL MessageBeep(UINT type);

// ---------------------------------------------------------------------------------
// Timers

// Starts (or restarts) timer `id` of the window, due every `ms` milliseconds (at least
// 55, the system tick). Without a window the timer gets a new id, which is returned.
// With a procedure, DispatchMessage calls it instead of the window procedure. 0 on
// failure (a dead window).
UINT SetTimer(HWND window, UINT id, UINT ms, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT id);
// Milliseconds on the host's clock.
DWORD GetTickCount();
DWORD GetCurrentTime();

// ---------------------------------------------------------------------------------
// System metrics

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
// Border 1, caption 20 (its bottom line included), menu bar 18, dialog frame 4, sizing
// frame 4, scroll bars 17, icons 32; the screen's size. 0 for an unknown index.
int GetSystemMetrics(int index);

// ---------------------------------------------------------------------------------
// The layer's own interface for the parts that come later (menus, the clipboard).

namespace platform::wm {

// Draws a window's menu bar into `dc` (a context on the whole window) inside `bar`
// (window coordinates). Without a painter the bar is filled with the menu colour.
using MenuBarPainter = void (*)(HWND window, HMENU menu, HDC dc, RECT bar);
void SetMenuBarPainter(MenuBarPainter painter);
// Runs menu tracking for the default handling of WM_SYSCOMMAND with SC_KEYMENU (0xF100;
// lParam: the mnemonic character, 0 for Alt or F10 alone) or SC_MOUSEMENU (0xF090;
// lParam: the screen point). The default handling turns a click on the menu bar or the
// system-menu box, Alt pressed and released alone, F10 and Alt+character into them.
using MenuTracker = void (*)(HWND window, WPARAM command, LPARAM lParam);
void SetMenuTracker(MenuTracker tracker);
// Called for each window about to get WM_DESTROY, before it does (the clipboard renders
// its delayed formats there).
using DestroyObserver = void (*)(HWND window);
void AddDestroyObserver(DestroyObserver observer);
// The non-client geometry: the client rectangle a window of `style` (with a menu or not)
// and `width` x `height` gets, in window coordinates.
RECT ClientRectForStyle(DWORD style, DWORD ex_style, bool has_menu, int width, int height);
// Registers a class every instance sees after its own and the global classes (the
// standard controls). 0 under the same conditions as RegisterClass.
ATOM RegisterSystemClass(const WNDCLASS* wc);

} // namespace platform::wm
