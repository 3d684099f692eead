// Menu tracking: the modal loop that runs while a menu is open. It owns the mouse (the
// capture goes to the owner), takes every mouse and key message itself and dispatches
// all others, so timers, device messages and paints go on. Popups are top-level windows
// of the system class "#32768" that stay on top and never take activation.
#include "menu/menu_internal.h"

#include <algorithm>
#include <cctype>

namespace platform::menu::detail {

namespace {

// Runs an open menu as a modal loop. track and TrackPopupMenu fill a Tracker on the stack, publish
// it through Current, send WM_INITMENU, make the first selection or open the first popup, and call
// run. run hands mouse and key messages to on_mouse and on_key, which move the selection and open
// or close levels; popups[0] is the outermost and a further level is a cascade of the one before
// it. The painters read the same Tracker. choose records a command, and finish posts it once the
// popups are closed. Messages sent to the owner can destroy windows or menus, so handles are
// checked again afterwards.
Tracker* g_tracker = nullptr;

constexpr char const* kPopupClass = "#32768";

void ensure_popup_class()
{
    WNDCLASS wc;
    if (GetClassInfo(0, kPopupClass, &wc))
        return;
    wc = WNDCLASS{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = popup_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_MENU + 1);
    wc.lpszClassName = kPopupClass;
    platform::wm::RegisterSystemClass(&wc);
}

// Gives nullptr for a popup that close_from has already dropped or whose handle open_popup has not
// stored yet. The pointer goes stale when popups grows or shrinks.
Level* level_of(HWND window)
{
    if (!g_tracker)
        return nullptr;
    for (Level& l : g_tracker->popups)
        if (l.window == window)
            return &l;
    return nullptr;
}

RECT window_to_screen(HWND window, RECT r)
{
    RECT whole{};
    GetWindowRect(window, &whole);
    OffsetRect(&r, whole.left, whole.top);
    return r;
}

// The left edge of the client area serves as the frame thickness. For a window at (100, 50) with a
// frame of 4 and a caption height of 20, the box is 104 to 123 across and 54 to 73 down.
RECT system_box_rect(HWND window)
{
    RECT whole{};
    GetWindowRect(window, &whole);
    DWORD const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    DWORD const ex = static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE));
    RECT const client = platform::wm::ClientRectForStyle(style, ex, false, whole.right - whole.left,
                                                         whole.bottom - whole.top);
    int const frame = client.left;
    int const box = GetSystemMetrics(SM_CYCAPTION) - 1;
    return RECT{whole.left + frame, whole.top + frame, whole.left + frame + box, whole.top + frame + box};
}

// Index -1 stands for the system box. An unknown index or an item that does not fit gives an empty
// rectangle, which no point hits.
RECT bar_item_screen(Tracker const& t, int index)
{
    if (index == -1)
        return t.system ? system_box_rect(t.owner) : RECT{};
    std::vector<RECT> const layout = bar_layout(t.owner);
    if (index < 0 || static_cast<std::size_t>(index) >= layout.size() || IsRectEmpty(&layout[index]))
        return RECT{};
    return window_to_screen(t.owner, layout[static_cast<std::size_t>(index)]);
}

void redraw_bar(Tracker const& t)
{
    if (t.bar_mode && t.bar && IsWindow(t.owner)) {
        DrawMenuBar(t.owner);
        if (HDC dc = GetWindowDC(t.owner)) {
            RECT const bar = bar_rect_in_window(t.owner);
            paint_bar(t.owner, t.bar, dc, bar);
            ReleaseDC(t.owner, dc);
        }
    }
}

void repaint(Level const& l)
{
    if (IsWindow(l.window)) {
        InvalidateRect(l.window, nullptr, TRUE);
        UpdateWindow(l.window);
    }
}

// depth is the number of levels to keep, so 0 closes them all. The record is dropped before its
// window is destroyed, so messages sent during the destruction no longer find a level for it.
void close_from(Tracker& t, std::size_t depth)
{
    while (t.popups.size() > depth) {
        HWND const w = t.popups.back().window;
        t.popups.pop_back();
        if (IsWindow(w))
            DestroyWindow(w);
    }
}

// Opens `menu` as a popup with its top-left corner at `at` (screen), moved so that it
// stays on the screen; `avoid_left` is the x where a cascade would go on the other side.
void open_popup(Tracker& t, HMENU menu, POINT at, int avoid_left, WORD index_in_parent, bool system)
{
    Menu* m = find_menu(menu);
    if (!m)
        return;
    // The owner may add, remove or gray items in response, so the size is measured after this, and
    // both the menu and the owner are checked again.
    SendMessage(t.owner, WM_INITMENUPOPUP, menu, MAKELONG(index_in_parent, system ? 1 : 0));
    if (!find_menu(menu) || !IsWindow(t.owner))
        return;
    ensure_popup_class();
    SIZE const size = popup_size(menu);
    SIZE const screen = platform::gdi::GetScreenSize();
    // On a screen 640 wide, a popup 150 wide at x 560 would end at 710. With avoid_left at 410 it
    // flips to 260, on the other side of its parent; without one it slides back to 490.
    if (at.x + size.cx > screen.cx)
        at.x = avoid_left >= 0 ? std::max(0, avoid_left - size.cx) : std::max<LONG>(0, screen.cx - size.cx);
    if (at.y + size.cy > screen.cy)
        at.y = std::max(0, screen.cy - size.cy);
    Level level;
    level.menu = menu;
    t.popups.push_back(level);
    HWND const w = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, "", WS_POPUP | WS_BORDER, at.x, at.y, size.cx,
                                  size.cy, t.owner, 0, GetWindowInstance(t.owner), nullptr);
    if (!w) {
        t.popups.pop_back();
        return;
    }
    // popup_proc finds its menu through this handle, so it must be stored before the window is
    // shown and painted.
    t.popups.back().window = w;
    ShowWindow(w, SW_SHOWNOACTIVATE);
    UpdateWindow(w);
}

HMENU bar_submenu(Tracker const& t, int index)
{
    if (index == -1)
        return t.system;
    return GetSubMenu(t.bar, index);
}

bool bar_item_enabled(Tracker const& t, int index)
{
    if (index == -1)
        return true;
    Menu const* m = find_menu(t.bar);
    return m && index >= 0 && static_cast<std::size_t>(index) < m->items.size() &&
           !(m->items[static_cast<std::size_t>(index)].flags & (MF_GRAYED | MF_DISABLED));
}

// Open popups belong to the old item and are closed first. A disabled item is highlighted but not
// opened, and with open false the item is only selected.
void select_bar(Tracker& t, int index, bool open)
{
    close_from(t, 0);
    t.bar_selected = index;
    redraw_bar(t);
    if (!open || !bar_item_enabled(t, index))
        return;
    if (HMENU sub = bar_submenu(t, index)) {
        RECT const r = bar_item_screen(t, index);
        open_popup(t, sub, POINT{r.left, r.bottom + 1}, -1, static_cast<WORD>(index < 0 ? 0 : index), index == -1);
    }
}

int first_bar_index(Tracker const& t) { return t.system ? -1 : 0; }

int bar_count(Tracker const& t) { return std::max(0, GetMenuItemCount(t.bar)); }

// Wraps around, with the system box counted as -1 when there is one. With three items, a step
// right from 2 then goes to -1 and a step left from -1 goes to 2.
int step_bar(Tracker const& t, int from, int direction)
{
    int const lo = first_bar_index(t);
    int const hi = bar_count(t) - 1;
    if (hi < lo)
        return from;
    int next = from + direction;
    if (next > hi)
        next = lo;
    if (next < lo)
        next = hi;
    return next;
}

// A negative from starts at the first or last item by direction. Otherwise the index wraps: among
// four items, down from 3 gives 0 and up from 0 gives (0 - 1 + 4) % 4 = 3. Separators are skipped,
// grayed items are not, and a menu of separators alone gives -1.
int step_item(HMENU menu, int from, int direction)
{
    Menu const* m = find_menu(menu);
    if (!m || m->items.empty())
        return -1;
    int const n = static_cast<int>(m->items.size());
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        if (!(m->items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR))
            return i;
    }
    return -1;
}

void choose(Tracker& t, Item const& item)
{
    t.done = true;
    t.chosen = true;
    t.command = item.id;
    t.system_command = (item.flags & MF_SYSMENU) != 0;
}

// Opens the cascade of item `index` of level `depth`, or chooses the command.
void activate_item(Tracker& t, std::size_t depth, int index, bool open_cascades_only)
{
    if (depth >= t.popups.size())
        return;
    Menu* m = find_menu(t.popups[depth].menu);
    if (!m || index < 0 || static_cast<std::size_t>(index) >= m->items.size())
        return;
    // A copy, because open_popup sends a message whose handler may change the item vector.
    Item const item = m->items[static_cast<std::size_t>(index)];
    if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))
        return;
    if (item.flags & MF_POPUP) {
        // The cascade is already open; mouse moves over its item come here repeatedly and must not
        // reopen it.
        if (t.popups.size() > depth + 1 && t.popups[depth + 1].menu == item.popup)
            return;
        close_from(t, depth + 1);
        RECT whole{};
        GetWindowRect(t.popups[depth].window, &whole);
        std::vector<RECT> const layout = popup_layout(t.popups[depth].menu);
        // The -1 makes up for the cascade's own border: an item starting at row 20 of the parent
        // puts the new window at row 19, and its first item at row 20 again.
        int const top = whole.top + layout[static_cast<std::size_t>(index)].top - 1;
        open_popup(t, item.popup, POINT{whole.right - 2, top}, whole.left, static_cast<WORD>(index), false);
        return;
    }
    if (!open_cascades_only)
        choose(t, item);
}

void select_item(Tracker& t, std::size_t depth, int index)
{
    if (depth >= t.popups.size())
        return;
    Level& l = t.popups[depth];
    if (l.selected == index)
        return;
    l.selected = index;
    repaint(l);
}

// Where a screen point lies: (depth, item) in a popup, or (-1, bar item) on the bar.
struct Hit {
    enum class Where { Nowhere, Popup, Bar } where = Where::Nowhere;
    std::size_t depth = 0;
    int index = -1;
};

// Searched from the deepest level up, because a cascade overlaps its parent and lies on top. A
// point on a popup ends the search even if it is on no item, so the bar underneath is not hit.
Hit hit(Tracker const& t, POINT pt)
{
    Hit h;
    for (std::size_t d = t.popups.size(); d-- > 0;) {
        RECT whole{};
        if (!GetWindowRect(t.popups[d].window, &whole) || !PtInRect(&whole, pt))
            continue;
        h.where = Hit::Where::Popup;
        h.depth = d;
        std::vector<RECT> const layout = popup_layout(t.popups[d].menu);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            RECT r = layout[i];
            OffsetRect(&r, whole.left, whole.top);
            if (PtInRect(&r, pt))
                h.index = static_cast<int>(i);
        }
        return h;
    }
    if (!t.bar_mode)
        return h;
    for (int i = first_bar_index(t); i < bar_count(t); ++i) {
        RECT const r = bar_item_screen(t, i);
        if (PtInRect(&r, pt)) {
            h.where = Hit::Where::Bar;
            h.index = i;
            return h;
        }
    }
    return h;
}

bool separator(HMENU menu, int index)
{
    Menu const* m = find_menu(menu);
    return !m || index < 0 || static_cast<std::size_t>(index) >= m->items.size() ||
           (m->items[static_cast<std::size_t>(index)].flags & MF_SEPARATOR);
}

void on_mouse(Tracker& t, MSG const& msg)
{
    bool const press = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                       msg.message == WM_LBUTTONDBLCLK || msg.message == WM_RBUTTONDBLCLK;
    bool const release = msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP;
    bool const button_down = GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0;
    Hit const h = hit(t, msg.pt);
    switch (h.where) {
    case Hit::Where::Nowhere:
        // Only a press outside ends the menu; moves and releases there are ignored.
        if (press)
            t.done = true;
        return;
    case Hit::Where::Bar:
        if (press && h.index == t.bar_selected && !t.popups.empty()) {
            t.done = true;
            return;
        }
        // Merely moving over another bar item switches to it only while a popup is open or a
        // button is held.
        if (h.index != t.bar_selected && (press || !t.popups.empty() || button_down))
            select_bar(t, h.index, true);
        else if (press && t.popups.empty())
            select_bar(t, h.index, true);
        return;
    case Hit::Where::Popup: {
        int const index = separator(t.popups[h.depth].menu, h.index) ? -1 : h.index;
        if (t.popups.size() > h.depth + 1) {
            Menu const* m = find_menu(t.popups[h.depth].menu);
            // The next level stays open only while the pointer is on the item that opened it;
            // anywhere else in this popup closes it and those below.
            bool const keeps = index >= 0 && m && (m->items[static_cast<std::size_t>(index)].flags & MF_POPUP) &&
                               m->items[static_cast<std::size_t>(index)].popup == t.popups[h.depth + 1].menu;
            if (!keeps)
                close_from(t, h.depth + 1);
        }
        select_item(t, h.depth, index);
        // A release chooses a command, while moves and presses only open cascades.
        if (index >= 0)
            activate_item(t, h.depth, index, !release);
        return;
    }
    }
}

void on_key(Tracker& t, UINT key)
{
    // The depth on entry. After an action, popups.size() > depth means that a new level has
    // opened, and its index is depth.
    std::size_t const depth = t.popups.size();
    switch (key) {
    case VK_MENU:
    case VK_F10:
        t.done = true;
        return;
    case VK_ESCAPE:
        // Escape goes back one level. In bar mode closing the last popup leaves the bar item
        // selected, and the next Escape ends the menu; the first popup of TrackPopupMenu has no
        // bar to go back to, so the menu ends at once.
        if (depth > 1 || (depth == 1 && t.bar_mode)) {
            close_from(t, depth - 1);
            if (!t.popups.empty())
                repaint(t.popups.back());
        } else {
            t.done = true;
        }
        return;
    case VK_LEFT:
        if (depth > 1) {
            close_from(t, depth - 1);
        } else if (t.bar_mode) {
            select_bar(t, step_bar(t, t.bar_selected, -1), depth > 0);
            if (!t.popups.empty())
                select_item(t, 0, step_item(t.popups[0].menu, -1, 1));
        }
        return;
    case VK_RIGHT: {
        if (depth > 0) {
            Level& l = t.popups.back();
            Menu const* m = find_menu(l.menu);
            // Right opens the selected cascade if there is one; otherwise, in bar mode, it moves
            // on along the bar, even from a nested popup.
            if (m && l.selected >= 0 && (m->items[static_cast<std::size_t>(l.selected)].flags & MF_POPUP)) {
                activate_item(t, depth - 1, l.selected, true);
                if (t.popups.size() > depth)
                    select_item(t, depth, step_item(t.popups[depth].menu, -1, 1));
                return;
            }
        }
        if (t.bar_mode) {
            select_bar(t, step_bar(t, t.bar_selected, 1), depth > 0);
            if (!t.popups.empty())
                select_item(t, 0, step_item(t.popups[0].menu, -1, 1));
        }
        return;
    }
    case VK_UP:
    case VK_DOWN: {
        if (depth == 0) {
            if (t.bar_mode && t.bar_selected != Tracker::kNone) {
                select_bar(t, t.bar_selected, true);
                if (!t.popups.empty())
                    select_item(t, 0, step_item(t.popups[0].menu, -1, 1));
            }
            return;
        }
        Level& l = t.popups.back();
        select_item(t, depth - 1, step_item(l.menu, l.selected, key == VK_DOWN ? 1 : -1));
        return;
    }
    case VK_RETURN:
        if (depth == 0) {
            if (t.bar_mode && t.bar_selected != Tracker::kNone) {
                // With no popup open, Enter opens the selected item's popup or, for an enabled
                // command on the bar itself, chooses it.
                if (bar_submenu(t, t.bar_selected)) {
                    select_bar(t, t.bar_selected, true);
                    if (!t.popups.empty())
                        select_item(t, 0, step_item(t.popups[0].menu, -1, 1));
                } else if (Menu* bar = find_menu(t.bar); bar && t.bar_selected >= 0 && bar_item_enabled(t, t.bar_selected)) {
                    choose(t, bar->items[static_cast<std::size_t>(t.bar_selected)]);
                }
            }
            return;
        }
        if (t.popups.back().selected >= 0) {
            activate_item(t, depth - 1, t.popups.back().selected, false);
            if (t.popups.size() > depth)
                select_item(t, depth, step_item(t.popups[depth].menu, -1, 1));
        }
        return;
    default:
        break;
    }
    // A mnemonic letter or digit.
    if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        return;
    // Virtual key codes of letters and digits equal their uppercase ASCII characters, so the key
    // compares directly with the mnemonic.
    char const letter = static_cast<char>(key);
    if (depth == 0) {
        if (!t.bar_mode)
            return;
        Menu const* bar = find_menu(t.bar);
        for (std::size_t i = 0; bar && i < bar->items.size(); ++i) {
            if (mnemonic_of(bar->items[i].text) != letter)
                continue;
            int const index = static_cast<int>(i);
            if (bar_submenu(t, index)) {
                select_bar(t, index, true);
                if (!t.popups.empty())
                    select_item(t, 0, step_item(t.popups[0].menu, -1, 1));
            } else if (bar_item_enabled(t, index)) {
                choose(t, bar->items[i]);
            }
            return;
        }
        MessageBeep(0);
        return;
    }
    Menu const* m = find_menu(t.popups.back().menu);
    for (std::size_t i = 0; m && i < m->items.size(); ++i) {
        if (mnemonic_of(m->items[i].text) != letter || (m->items[i].flags & MF_SEPARATOR))
            continue;
        select_item(t, depth - 1, static_cast<int>(i));
        activate_item(t, depth - 1, static_cast<int>(i), false);
        if (t.popups.size() > depth)
            select_item(t, depth, step_item(t.popups[depth].menu, -1, 1));
        return;
    }
    MessageBeep(0);
}

// The loop shared by bar tracking and TrackPopupMenu.
struct Current {
    // Publishes the tracker for one scope. The destructor withdraws it on early returns too, which
    // matters because the Tracker lives on the caller's stack. A copy would clear the pointer too
    // soon.
    explicit Current(Tracker& t) { g_tracker = &t; }
    ~Current() { g_tracker = nullptr; }
    Current(Current const&) = delete;
    Current& operator=(Current const&) = delete;
};

void run(Tracker& t)
{
    HWND const old_capture = SetCapture(t.owner);
    while (!t.done) {
        if (!IsWindow(t.owner))
            break;
        MSG msg;
        if (!GetMessage(&msg, 0, 0, 0)) {
            // GetMessage has taken WM_QUIT off the queue, so it is posted again for the
            // application's own loop to see.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        bool const mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
        bool const nc_mouse = msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCLBUTTONDBLCLK + 6;
        bool const key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
        if (mouse || nc_mouse) {
            if (GetCapture() != t.owner && IsWindow(t.owner))
                SetCapture(t.owner);
            on_mouse(t, msg);
        } else if (key) {
            // Key releases and character messages are dropped here, so they do not reach the owner
            // while the menu is open.
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
                on_key(t, msg.wParam);
                // The key that ends the menu is the menu's whole keystroke: what it types
                // and its release never reach the window the chosen command opens.
                if (t.done)
                    platform::wm::detail::consume_keystroke(msg.wParam);
            }
        } else {
            DispatchMessage(&msg);
        }
        // If something else destroyed the deepest popup, its level no longer matches a window and
        // the menu ends.
        if (!t.popups.empty() && !IsWindow(t.popups.back().window))
            t.done = true;
    }
    // This cleanup runs on each way out of the loop. The selection is cleared before the redraw so
    // that the bar loses its highlight, and the capture goes back to its former holder.
    close_from(t, 0);
    t.bar_selected = Tracker::kNone;
    if (IsWindow(t.owner))
        redraw_bar(t);
    if (GetCapture() == t.owner)
        ReleaseCapture();
    if (old_capture && old_capture != t.owner && IsWindow(old_capture))
        SetCapture(old_capture);
}

void finish(Tracker const& t)
{
    if (!t.chosen || !IsWindow(t.owner))
        return;
    // Posted and not sent, so the handler runs after the tracker is withdrawn and can open a menu
    // itself.
    PostMessage(t.owner, t.system_command ? WM_SYSCOMMAND : WM_COMMAND, t.command, 0);
}

} // namespace

Tracker* tracker() { return g_tracker; }

void track(HWND window, WPARAM command, LPARAM lParam)
{
    if (g_tracker || !IsWindow(window) || IsIconic(window))
        return;
    Tracker t;
    t.owner = window;
    t.bar = bar_of(window);
    t.system = GetSystemMenu(window, FALSE);
    if (!t.bar && !t.system)
        return;
    int start = Tracker::kNone;
    bool open = false;
    if (command == SC_MOUSEMENU) {
        // The halves are signed, since a point may lie left of or above the screen's origin:
        // 0xFFF6 means -10.
        POINT const pt{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
        Hit const h = hit(t, pt);
        if (h.where != Hit::Where::Bar)
            return;
        start = h.index;
        open = true;
    } else {
        // The low byte of lParam is the character typed. A space means the system menu, another
        // character is matched against the bar's mnemonics, and 0 selects the first bar item
        // without opening it, or the system box when there is no bar.
        char const ch = static_cast<char>(std::toupper(static_cast<int>(lParam & 0xFF)));
        if (ch == ' ') {
            if (!t.system)
                return;
            start = -1;
            open = true;
        } else if (ch) {
            Menu const* bar = find_menu(t.bar);
            for (std::size_t i = 0; bar && i < bar->items.size(); ++i)
                if (mnemonic_of(bar->items[i].text) == ch) {
                    start = static_cast<int>(i);
                    break;
                }
            if (start == Tracker::kNone) {
                MessageBeep(0);
                return;
            }
            open = true;
        } else {
            start = t.bar ? 0 : -1;
        }
    }
    // Published before WM_INITMENU, so a handler that tries to start another menu is refused.
    Current const current(t);
    SendMessage(window, WM_INITMENU, t.bar ? t.bar : t.system, 0);
    if (!IsWindow(window))
        return;
    t.bar = bar_of(window);
    select_bar(t, start, open);
    // From the keyboard the first item is selected; from the mouse none, until the pointer reaches
    // one.
    if (!t.popups.empty())
        select_item(t, 0, command == SC_KEYMENU ? step_item(t.popups[0].menu, -1, 1) : -1);
    if (command == SC_KEYMENU && open && lParam && t.bar && start >= 0 && !bar_submenu(t, start) &&
        bar_item_enabled(t, start)) {
        // Alt+letter of a bar item that is a command chooses it at once.
        if (Menu* bar = find_menu(t.bar))
            choose(t, bar->items[static_cast<std::size_t>(start)]);
    }
    // If a command was chosen just above, done is already set: the loop does not start and run
    // only cleans up.
    run(t);
    finish(t);
}

LRESULT popup_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        return 3; // no activation
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        Level const* level = level_of(window);
        // A popup without a level draws nothing, but BeginPaint and EndPaint still validate it, or
        // WM_PAINT would keep coming.
        if (level) {
            Menu const* m = find_menu(level->menu);
            std::vector<RECT> const layout = popup_layout(level->menu);
            HGDIOBJ const old_font = SelectObject(dc, menu_font());
            SetBkMode(dc, TRANSPARENT);
            for (std::size_t i = 0; m && i < m->items.size() && i < layout.size(); ++i) {
                Item const& item = m->items[i];
                RECT r = layout[i];
                // Layout counts from the window's outer corner; the shift takes off the border and
                // gives client coordinates.
                OffsetRect(&r, -1, -1);
                if (item.flags & MF_SEPARATOR) {
                    RECT line{r.left, (r.top + r.bottom) / 2, r.right, (r.top + r.bottom) / 2 + 1};
                    FillRect(dc, &line, static_cast<HBRUSH>(COLOR_MENUTEXT + 1));
                    continue;
                }
                bool const hot = static_cast<int>(i) == level->selected;
                FillRect(dc, &r, static_cast<HBRUSH>((hot ? COLOR_HIGHLIGHT : COLOR_MENU) + 1));
                int const color =
                    (item.flags & MF_GRAYED) ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
                COLORREF const rgb = GetSysColor(color);
                SetTextColor(dc, rgb);
                if (item.flags & MF_CHECKED)
                    draw_check(dc, RECT{r.left, r.top, r.left + kPopupCheckWidth, r.bottom}, rgb);
                RECT text = r;
                text.left += kPopupCheckWidth;
                text.right -= kPopupRightMargin;
                std::string const left = left_part(item.text);
                std::string const right = right_part(item.text);
                DrawText(dc, left.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                if (!right.empty())
                    DrawText(dc, right.c_str(), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                if (item.flags & MF_POPUP) {
                    // A small triangle pointing right.
                    HBRUSH const brush = CreateSolidBrush(rgb);
                    int const x = r.right - kPopupRightMargin + 6;
                    int const cy = (r.top + r.bottom) / 2;
                    // Four columns of 7, 5, 3 and 1 rows, centered on cy.
                    for (int k = 0; k < 4; ++k) {
                        RECT col{x + k, cy - 3 + k, x + k + 1, cy + 4 - k};
                        FillRect(dc, &col, brush);
                    }
                    DeleteObject(brush);
                }
            }
            SelectObject(dc, old_font);
        }
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace platform::menu::detail

using namespace platform::menu::detail;

// Returns TRUE once the popup was opened, even if the user cancels; a choice arrives later as a
// posted message. The flags, the second integer and the rectangle are not used.
BOOL TrackPopupMenu(HMENU menu, UINT, int x, int y, int, HWND owner, const RECT*)
{
    if (!find_menu(menu) || !IsWindow(owner) || tracker())
        return FALSE;
    Tracker t;
    t.owner = owner;
    t.bar_mode = false;
    Current const current(t);
    SendMessage(owner, WM_INITMENU, menu, 0);
    open_popup(t, menu, POINT{x, y}, -1, 0, false);
    if (t.popups.empty())
        return FALSE;
    run(t);
    finish(t);
    return TRUE;
}

namespace platform::menu {

bool IsTracking() { return detail::tracker() != nullptr; }

// Index -1 gives the system box and needs WS_SYSMENU. An item that does not fit gives an empty
// rectangle at the window's corner.
RECT BarItemRect(HWND window, int position)
{
    if (position == -1) {
        if (!(GetWindowLong(window, GWL_STYLE) & WS_SYSMENU))
            return RECT{};
        return system_box_rect(window);
    }
    std::vector<RECT> const layout = bar_layout(window);
    if (position < 0 || static_cast<std::size_t>(position) >= layout.size())
        return RECT{};
    return window_to_screen(window, layout[static_cast<std::size_t>(position)]);
}

std::vector<HWND> OpenPopups()
{
    std::vector<HWND> out;
    if (Tracker const* t = detail::tracker())
        for (Level const& l : t->popups)
            out.push_back(l.window);
    return out;
}

// Works only while popup is an open level of the current menu. The layout already allows for the
// border, so adding the window origin gives screen coordinates.
RECT PopupItemRect(HWND popup, int position)
{
    Level const* l = level_of(popup);
    if (!l)
        return RECT{};
    std::vector<RECT> const layout = popup_layout(l->menu);
    if (position < 0 || static_cast<std::size_t>(position) >= layout.size())
        return RECT{};
    RECT whole{};
    GetWindowRect(popup, &whole);
    RECT r = layout[static_cast<std::size_t>(position)];
    OffsetRect(&r, whole.left, whole.top);
    return r;
}

} // namespace platform::menu
