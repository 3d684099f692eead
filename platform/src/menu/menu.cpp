// Menus: the handle table, building menus from resources, the item calls, the layout and
// drawing of menu bars and popups, the system menu, and accelerator tables.
#include "menu/menu_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

namespace platform::menu::detail {

namespace {

// Holds menus in one process-wide table keyed by handle; an item names its child popup by handle,
// so a menu is a tree spread over table entries. The item calls turn a command id or position into
// a menu and an index through locate, then read or edit that entry in place. The layout functions
// measure item text and yield rectangles that drawing and hit testing share. Creating a menu first
// hooks painting, tracking and cleanup into the window manager. After WM_INITMENU an item is
// looked up again, because the owner may have rebuilt its menu.
std::map<HMENU, Menu>& menus()
{
    static std::map<HMENU, Menu> table;
    return table;
}

std::map<HWND, HMENU>& system_menus()
{
    static std::map<HWND, HMENU> table;
    return table;
}

// Handles run from 0x6000 to 0xDFFF, which are 0x8000 values, so the loop tries each value once
// before it gives up with 0. The cursor moves on after a success, so a freed handle is not reused
// until the cursor comes round again.
HMENU new_menu(bool popup)
{
    ensure_hooks();
    auto& table = menus();
    static HMENU next = 0x6000;
    for (int tries = 0; tries < 0x8000; ++tries) {
        HMENU const h = next;
        next = static_cast<HMENU>(next >= 0xDFFF ? 0x6000 : next + 1);
        if (!table.contains(h)) {
            table[h].is_popup = popup;
            return h;
        }
    }
    return 0;
}

// The child handles are copied out because erasing the entry frees its items. The entry goes
// before the recursion, so a popup reached twice is simply not found the second time.
void destroy_tree(HMENU menu)
{
    auto& table = menus();
    auto it = table.find(menu);
    if (it == table.end())
        return;
    std::vector<HMENU> popups;
    for (Item const& item : it->second.items)
        if (item.flags & MF_POPUP)
            popups.push_back(item.popup);
    table.erase(it);
    for (HMENU p : popups)
        destroy_tree(p);
}

HMENU build(std::vector<platform::res::MenuItem> const& items, bool popup)
{
    HMENU const menu = new_menu(popup);
    if (!menu)
        return 0;
    for (auto const& source : items) {
        Item item;
        item.flags = source.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
        item.id = source.id;
        item.text = source.text;
        if (source.flags & MF_POPUP) {
            item.popup = build(source.items, true);
            if (!item.popup) {
                // Frees the part built so far, including popups already attached to it; the failed
                // child has cleaned up after itself.
                DestroyMenu(menu);
                return 0;
            }
        }
        if (Menu* m = find_menu(menu))
            m->items.push_back(std::move(item));
    }
    return menu;
}

// The item addressed by command or position: the menu holding it and its index.
std::pair<Menu*, int> locate(HMENU menu, UINT id_or_position, UINT flags)
{
    Menu* m = find_menu(menu);
    if (!m)
        return {nullptr, -1};
    if (flags & MF_BYPOSITION) {
        if (id_or_position >= m->items.size())
            return {nullptr, -1};
        return {m, static_cast<int>(id_or_position)};
    }
    // By command the search enters popups in item order, and the first match wins. With a bar of a
    // popup holding 10 and 11 followed by a plain item 11, asking for 11 gives the popup and index
    // 1. Popup items and separators are not matched by id.
    std::function<std::pair<Menu*, int>(Menu*)> search = [&](Menu* in) -> std::pair<Menu*, int> {
        for (std::size_t i = 0; i < in->items.size(); ++i) {
            Item& item = in->items[i];
            if (item.flags & MF_POPUP) {
                if (Menu* sub = find_menu(item.popup))
                    if (auto found = search(sub); found.first)
                        return found;
            } else if (!(item.flags & MF_SEPARATOR) && item.id == id_or_position) {
                return {in, static_cast<int>(i)};
            }
        }
        return {nullptr, -1};
    };
    return search(m);
}

// id_or_popup is a popup handle or a command id depending on flags, and a separator takes neither.
// Ids are cut to 16 bits, so 0x12345 is stored as 0x2345.
Item make_item(UINT flags, UINT id_or_popup, const char* text)
{
    Item item;
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
        item.popup = static_cast<HMENU>(id_or_popup);
    else if (!(flags & MF_SEPARATOR))
        item.id = static_cast<WORD>(id_or_popup);
    if (!(flags & MF_SEPARATOR) && text && !IS_INTRESOURCE(text))
        item.text = text;
    return item;
}

// Runs as the destroy observer that ensure_hooks registers. The system menu entry must go too, or
// a later window with the same handle would find it.
void destroy_window_menus(HWND window)
{
    auto& sys = system_menus();
    if (auto it = sys.find(window); it != sys.end()) {
        destroy_tree(it->second);
        sys.erase(it);
    }
    if (HMENU bar = GetMenu(window))
        destroy_tree(bar);
}

HMENU standard_system_menu(HWND window)
{
    HMENU const menu = new_menu(true);
    if (!menu)
        return 0;
    DWORD const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    AppendMenu(menu, IsIconic(window) ? MF_ENABLED : MF_GRAYED, SC_RESTORE, "&Restore");
    AppendMenu(menu, (style & WS_MINIMIZEBOX) && !IsIconic(window) ? MF_ENABLED : MF_GRAYED, SC_MINIMIZE,
               "Mi&nimize");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_ENABLED, SC_CLOSE, "&Close\tAlt+F4");
    // The mark makes choose() record a system command, so finish() posts WM_SYSCOMMAND instead of
    // WM_COMMAND. It is set here because make_item drops it.
    if (Menu* m = find_menu(menu))
        for (Item& item : m->items)
            item.flags |= MF_SYSMENU;
    return menu;
}

} // namespace

// The pointer leads into a map node, so it survives adding or destroying other menus and ends with
// this one. Pointers to its items are weaker: inserting or erasing items can invalidate them.
Menu* find_menu(HMENU menu)
{
    auto& table = menus();
    auto it = table.find(menu);
    return it == table.end() ? nullptr : &it->second;
}

// The result points into the item vector, so look it up again after sending a message whose
// handler might change the menu.
Item* find_command(HMENU menu, UINT id)
{
    auto [m, index] = locate(menu, id, MF_BYCOMMAND);
    return m ? &m->items[static_cast<std::size_t>(index)] : nullptr;
}

// Child windows are turned away because their menu value is a control id, not a menu handle. A
// handle that is no longer in the table also gives 0.
HMENU bar_of(HWND window)
{
    if (!IsWindow(window) || (GetWindowLong(window, GWL_STYLE) & WS_CHILD))
        return 0;
    HMENU const menu = GetMenu(window);
    return find_menu(menu) ? menu : 0;
}

HFONT menu_font() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

namespace {

HDC measuring_dc()
{
    static HDC dc = 0;
    if (!dc || GetObjectType(dc) == 0)
        dc = CreateCompatibleDC(0);
    SelectObject(dc, menu_font());
    return dc;
}

// Gives the text as displayed: "&File" becomes "File" and "A&&B" becomes "A&B". A lone '&' at the
// end yields nothing.
std::string without_prefix(std::string const& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                out += '&';
            ++i;
            if (i < text.size() && text[i] != '&')
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

int text_width(std::string const& text)
{
    std::string const shown = without_prefix(text);
    SIZE size{};
    GetTextExtentPoint(measuring_dc(), shown.c_str(), static_cast<int>(shown.size()), &size);
    return size.cx;
}

std::string left_part(std::string const& text) { return text.substr(0, text.find('\t')); }

std::string right_part(std::string const& text)
{
    auto const tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The bar is a strip of SM_CYMENU height just above the client area. With client.top at 42 and a
// height of 20 it covers rows 22 to 40; bottom is 41 and exclusive, so row 41 stays outside the
// bar.
RECT bar_rect_in_window(HWND window)
{
    RECT whole{};
    GetWindowRect(window, &whole);
    DWORD const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    DWORD const ex_style = static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE));
    RECT const client = platform::wm::ClientRectForStyle(style, ex_style, true, whole.right - whole.left,
                                                         whole.bottom - whole.top);
    int const height = GetSystemMetrics(SM_CYMENU);
    return RECT{client.left, client.top - height, client.right, client.top - 1};
}

constexpr int kBarPadding = 8;

// Gives one rectangle per item so that indexes match the menu's. An item that does not fit takes
// no room, so a later, narrower one can still appear: in a bar from 0 to 100, widths 60, 50 and 30
// give 0-60, empty and 60-90.
std::vector<RECT> bar_layout(HWND window)
{
    std::vector<RECT> out;
    Menu const* m = find_menu(bar_of(window));
    if (!m)
        return out;
    RECT const bar = bar_rect_in_window(window);
    int x = bar.left;
    for (Item const& item : m->items) {
        int const w = text_width(left_part(item.text)) + 2 * kBarPadding;
        if (x + w > bar.right) {
            out.push_back(RECT{});
            continue;
        }
        out.push_back(RECT{x, bar.top, x + w, bar.bottom});
        x += w;
    }
    return out;
}

int popup_item_height()
{
    TEXTMETRIC tm{};
    GetTextMetrics(measuring_dc(), &tm);
    return tm.tmHeight + 3;
}

// Rectangles count from the popup window's outer corner and leave one pixel for the border. With
// rows 19 high, an item, a separator and an item start at 1, 20 and 28 and end at 47, which fits
// the height of 48 from popup_size.
std::vector<RECT> popup_layout(HMENU menu)
{
    std::vector<RECT> out;
    Menu const* m = find_menu(menu);
    if (!m)
        return out;
    SIZE const size = popup_size(menu);
    int y = 1;
    int const h = popup_item_height();
    for (Item const& item : m->items) {
        int const ih = (item.flags & MF_SEPARATOR) ? kSeparatorHeight : h;
        out.push_back(RECT{1, y, size.cx - 1, y + ih});
        y += ih;
    }
    return out;
}

// The width adds the tick column, the widest left part, the widest right part after a gap, and the
// margin. Left 50 and right 40 give 18 + 50 + 18 + 40 + 18 = 144, plus 2 for the border. With no
// right part the gap goes too.
SIZE popup_size(HMENU menu)
{
    Menu const* m = find_menu(menu);
    if (!m)
        return {0, 0};
    int left = 0, right = 0, height = 0;
    int const h = popup_item_height();
    for (Item const& item : m->items) {
        if (item.flags & MF_SEPARATOR) {
            height += kSeparatorHeight;
            continue;
        }
        height += h;
        left = std::max(left, text_width(left_part(item.text)));
        right = std::max(right, text_width(right_part(item.text)));
    }
    int width = kPopupCheckWidth + left + (right ? kPopupGap + right : 0) + kPopupRightMargin;
    return {std::max(width, 60) + 2, height + 2};
}

void draw_check(HDC dc, RECT const& cell, COLORREF color)
{
    // A tick: a short stroke down to the right, then a long one up to the right, two
    // pixels thick.
    int const cx = (cell.left + cell.right) / 2 - 4;
    int const cy = (cell.top + cell.bottom) / 2;
    HBRUSH const brush = CreateSolidBrush(color);
    // For a cell of 18 by 19 at the origin, cx is 5 and cy is 9. This stroke fills columns 5 to 7
    // while its top moves from row 8 to row 10; the next one goes on from there in column 8 and
    // climbs to column 13.
    for (int i = 0; i < 3; ++i) {
        RECT r{cx + i, cy - 1 + i, cx + i + 1, cy + 2 + i};
        FillRect(dc, &r, brush);
    }
    for (int i = 0; i < 6; ++i) {
        RECT r{cx + 3 + i, cy + 1 - i, cx + 4 + i, cy + 4 - i};
        FillRect(dc, &r, brush);
    }
    DeleteObject(brush);
}

void paint_bar(HWND window, HMENU menu, HDC dc, RECT bar)
{
    FillRect(dc, &bar, static_cast<HBRUSH>(COLOR_MENU + 1));
    Menu const* m = find_menu(menu);
    if (!m)
        return;
    Tracker const* t = tracker();
    // The highlight shows only for the window being tracked. kNone is -2 and the system box is -1,
    // so neither equals an item index.
    int const selected = t && t->owner == window && t->bar_mode ? t->bar_selected : Tracker::kNone;
    std::vector<RECT> const layout = bar_layout(window);
    HGDIOBJ const old_font = SelectObject(dc, menu_font());
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < m->items.size() && i < layout.size(); ++i) {
        Item const& item = m->items[i];
        RECT r = layout[i];
        if (IsRectEmpty(&r))
            continue;
        bool const hot = static_cast<int>(i) == selected;
        if (hot)
            FillRect(dc, &r, static_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        // Grayed wins over highlighted for the text color, so a selected grayed item keeps gray
        // text on the highlight background.
        int const color = (item.flags & MF_GRAYED) ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        SetTextColor(dc, GetSysColor(color));
        std::string const text = left_part(item.text);
        DrawText(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old_font);
}

} // namespace platform::menu::detail

using namespace platform::menu::detail;

HMENU CreateMenu() { return new_menu(false); }
HMENU CreatePopupMenu() { return new_menu(true); }

BOOL DestroyMenu(HMENU menu)
{
    if (!find_menu(menu))
        return FALSE;
    destroy_tree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return find_menu(menu) != nullptr; }

HMENU LoadMenu(HINSTANCE instance, const char* name)
{
    platform::res::Menu const* source = platform::res::FindMenu(instance, name);
    if (!source)
        return 0;
    return build(source->items, false);
}

// An attached popup belongs to the menu from here on: destroying the menu or deleting the item
// destroys the popup too.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text)
{
    Menu* m = find_menu(menu);
    if (!m || ((flags & MF_POPUP) && !find_menu(static_cast<HMENU>(id_or_popup))))
        return FALSE;
    m->items.push_back(make_item(flags, id_or_popup, text));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text)
{
    if ((flags & MF_POPUP) && !find_menu(static_cast<HMENU>(id_or_popup)))
        return FALSE;
    if (!(flags & MF_BYPOSITION)) {
        // By command the match may lie in a nested popup; the new item then goes into that popup,
        // just before the match.
        auto [m, index] = locate(menu, position, flags);
        if (!m)
            return FALSE;
        m->items.insert(m->items.begin() + index, make_item(flags, id_or_popup, text));
        return TRUE;
    }
    Menu* m = find_menu(menu);
    if (!m)
        return FALSE;
    // A position past the end is pulled back to the end, so -1 as UINT appends.
    std::size_t const at = std::min<std::size_t>(position, m->items.size());
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), make_item(flags, id_or_popup, text));
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text)
{
    auto [m, index] = locate(menu, position, flags);
    if (!m || ((flags & MF_POPUP) && !find_menu(static_cast<HMENU>(id_or_popup))))
        return FALSE;
    Item& item = m->items[static_cast<std::size_t>(index)];
    HMENU const old_popup = (item.flags & MF_POPUP) ? item.popup : 0;
    item = make_item(flags, id_or_popup, text);
    // The old popup would have no owner once the item is overwritten, so it is destroyed, except
    // when the same handle was put back.
    if (old_popup && old_popup != item.popup)
        destroy_tree(old_popup);
    return TRUE;
}

// Detaches the item but leaves its popup in the table for the caller to attach elsewhere or
// destroy. DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    auto [m, index] = locate(menu, position, flags);
    if (!m)
        return FALSE;
    m->items.erase(m->items.begin() + index);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    auto [m, index] = locate(menu, position, flags);
    if (!m)
        return FALSE;
    HMENU const popup = (m->items[static_cast<std::size_t>(index)].flags & MF_POPUP)
                            ? m->items[static_cast<std::size_t>(index)].popup
                            : 0;
    m->items.erase(m->items.begin() + index);
    if (popup)
        destroy_tree(popup);
    return TRUE;
}

int EnableMenuItem(HMENU menu, UINT id_or_position, UINT flags)
{
    auto [m, index] = locate(menu, id_or_position, flags);
    if (!m)
        return -1;
    Item& item = m->items[static_cast<std::size_t>(index)];
    int const before = static_cast<int>(item.flags & (MF_GRAYED | MF_DISABLED));
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

int CheckMenuItem(HMENU menu, UINT id_or_position, UINT flags)
{
    auto [m, index] = locate(menu, id_or_position, flags);
    if (!m)
        return -1;
    Item& item = m->items[static_cast<std::size_t>(index)];
    int const before = static_cast<int>(item.flags & MF_CHECKED);
    item.flags = (item.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

// A popup reports its item count in the high byte and its flags in the low one: five items and
// MF_POPUP (0x10) give 0x0510. The count stops at 0xFF. A missing item gives -1, which has all
// bits set, so testing it for MF_GRAYED succeeds.
UINT GetMenuState(HMENU menu, UINT id_or_position, UINT flags)
{
    auto [m, index] = locate(menu, id_or_position, flags);
    if (!m)
        return static_cast<UINT>(-1);
    Item const& item = m->items[static_cast<std::size_t>(index)];
    UINT state = item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (item.flags & MF_POPUP)
        if (Menu const* sub = find_menu(item.popup))
            state = static_cast<UINT>((std::min<std::size_t>(sub->items.size(), 0xFF) << 8) | (state & 0xFF));
    return state;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    Menu* m = find_menu(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return 0;
    Item const& item = m->items[static_cast<std::size_t>(position)];
    return (item.flags & MF_POPUP) ? item.popup : 0;
}

int GetMenuItemCount(HMENU menu)
{
    Menu* m = find_menu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    Menu* m = find_menu(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    Item const& item = m->items[static_cast<std::size_t>(position)];
    if (item.flags & MF_POPUP)
        return static_cast<UINT>(-1);
    return item.id;
}

int GetMenuString(HMENU menu, UINT id_or_position, char* text, int size, UINT flags)
{
    if (text && size > 0)
        text[0] = 0;
    auto [m, index] = locate(menu, id_or_position, flags);
    if (!m || !text || size <= 0)
        return 0;
    std::string const& s = m->items[static_cast<std::size_t>(index)].text;
    int const n = std::min<int>(size - 1, static_cast<int>(s.size()));
    std::memcpy(text, s.data(), static_cast<std::size_t>(n));
    text[n] = 0;
    return n;
}

HMENU GetSystemMenu(HWND window, BOOL revert)
{
    if (!IsWindow(window) || !(GetWindowLong(window, GWL_STYLE) & WS_SYSMENU))
        return 0;
    ensure_hooks();
    auto& sys = system_menus();
    if (revert) {
        if (auto it = sys.find(window); it != sys.end()) {
            destroy_tree(it->second);
            sys.erase(it);
        }
        return 0;
    }
    auto it = sys.find(window);
    // The stored menu may have been destroyed through DestroyMenu, so its handle is checked and a
    // new menu replaces a dead one.
    if (it != sys.end() && find_menu(it->second))
        return it->second;
    HMENU const menu = standard_system_menu(window);
    sys[window] = menu;
    return menu;
}

namespace platform::menu::detail {

void ensure_hooks()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a nested call returns at once and nothing is registered
    // twice.
    done = true;
    platform::wm::SetMenuBarPainter(paint_bar);
    platform::wm::SetMenuTracker(track);
    platform::wm::AddDestroyObserver(destroy_window_menus);
}

} // namespace platform::menu::detail

// ---------------------------------------------------------------------------------
// Accelerators

namespace {

std::map<HACCEL, std::vector<platform::res::Accelerator> const*>& accelerator_tables()
{
    static std::map<HACCEL, std::vector<platform::res::Accelerator> const*> table;
    return table;
}

} // namespace

HACCEL LoadAccelerators(HINSTANCE instance, const char* name)
{
    auto const* entries = platform::res::FindAccelerators(instance, name);
    if (!entries)
        return 0;
    auto& tables = accelerator_tables();
    // Loading the same resource again gives the same handle. Entries are not removed from this
    // table, so its size yields an unused number.
    for (auto const& [handle, table] : tables)
        if (table == entries)
            return handle;
    HACCEL const handle = static_cast<HACCEL>(0x5000 + tables.size());
    tables[handle] = entries;
    return handle;
}

// Returns TRUE when the key matches an entry, even if its menu item is disabled and no command is
// sent. Only entries with FVIRTKEY are compared, by virtual key code.
int TranslateAccelerator(HWND window, HACCEL table, const MSG* msg)
{
    if (!msg || !IsWindow(window) || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    auto& tables = accelerator_tables();
    auto it = tables.find(table);
    if (it == tables.end())
        return FALSE;
    bool const shift = GetKeyState(VK_SHIFT) < 0;
    bool const control = GetKeyState(VK_CONTROL) < 0;
    bool const alt = GetKeyState(VK_MENU) < 0;
    for (auto const& entry : *it->second) {
        if (!(entry.flags & FVIRTKEY) || entry.key != msg->wParam)
            continue;
        // Modifiers must match exactly: Ctrl+Shift+S does not fire an entry for Ctrl+S.
        if (shift != ((entry.flags & FSHIFT) != 0) || control != ((entry.flags & FCONTROL) != 0) ||
            alt != ((entry.flags & FALT) != 0))
            continue;
        HMENU const menu = bar_of(window);
        if (menu && find_command(menu, entry.command)) {
            // The owner sets its menu state now, so a grayed item reflects the moment.
            SendMessage(window, WM_INITMENU, menu, 0);
            // Found again because the WM_INITMENU handler may have changed the menu. A command
            // that is not in the menu skips this check.
            Item const* item = find_command(bar_of(window), entry.command);
            if (item && (item->flags & (MF_GRAYED | MF_DISABLED)))
                return TRUE;
        }
        // The handler may have destroyed the window. The 1 in the high word marks the command as
        // coming from an accelerator; menu choices carry 0.
        if (IsWindow(window))
            SendMessage(window, WM_COMMAND, entry.command, MAKELONG(0, 1));
        return TRUE;
    }
    return FALSE;
}

namespace {

bool first_word_is(HMENU menu, int position, std::string_view word)
{
    char text[128] = {};
    GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    std::string_view item{text};
    item = item.substr(0, std::min(item.find_first_of(" \t\b"), item.size()));
    return item.size() == word.size() &&
        std::equal(item.begin(), item.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

namespace {

// Where FindMenuCommand finds an item: the popup, its position in the bar, the item's command.
struct FoundItem {
    HMENU popup = 0;
    int index_in_bar = 0;
    UINT command = 0;
};

// The first bar item whose word matches decides: if its popup lacks the second word, later bar
// items are not tried. Nested popups are not searched, and found is written only on success.
bool find_by_words(HWND window, const char* menu_word, const char* item_word, FoundItem* found)
{
    HMENU const bar = GetMenu(window);
    if (!bar || !menu_word || !item_word)
        return false;
    int const count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i) {
        if (!first_word_is(bar, i, menu_word))
            continue;
        HMENU const popup = GetSubMenu(bar, i);
        if (!popup)
            return false;
        int const items = GetMenuItemCount(popup);
        for (int j = 0; j < items; ++j) {
            if (first_word_is(popup, j, item_word)) {
                *found = FoundItem{popup, i, GetMenuItemID(popup, j)};
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace

BOOL FindMenuCommand(HWND window, const char* menu_word, const char* item_word, UINT* command)
{
    FoundItem found;
    if (!command || !find_by_words(window, menu_word, item_word, &found))
        return FALSE;
    *command = found.command;
    return TRUE;
}

BOOL FindEnabledMenuCommand(HWND window, const char* menu_word, const char* item_word, UINT* command)
{
    FoundItem found;
    if (!command || !find_by_words(window, menu_word, item_word, &found))
        return FALSE;
    // The owner sets its menu state as when the user opens that menu.
    SendMessage(window, WM_INITMENU, GetMenu(window), 0);
    // Searched again because WM_INITMENU may have rebuilt the bar, which changes the popup handle
    // and the index sent here.
    if (IsWindow(window) && find_by_words(window, menu_word, item_word, &found))
        SendMessage(window, WM_INITMENUPOPUP, found.popup, MAKELONG(found.index_in_bar, 0));
    // It may have changed its menu meanwhile: only what the menu shows now counts.
    if (!IsWindow(window) || !find_by_words(window, menu_word, item_word, &found) || found.command == 0 ||
        found.command == 0xFFFF)
        return FALSE;
    // If the command has gone, GetMenuState gives -1 and the test counts it as disabled.
    if (GetMenuState(found.popup, found.command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))
        return FALSE;
    *command = found.command;
    return TRUE;
}
