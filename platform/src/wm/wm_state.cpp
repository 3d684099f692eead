// The window manager's state, window geometry and visibility.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::wm::detail {

// Prints the reason and aborts, so control does not return to the caller; the flush makes sure the
// text is out before the process dies.
void fail(char const* what)
{
    std::fprintf(stderr, "velmora platform: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The function-local static is built on first use, so callers in other files do not depend on the
// order in which globals are initialised.
State& state()
{
    static State s;
    return s;
}

Queue& queue()
{
    static Queue q;
    return q;
}

// Turns a handle into the window record, or null for 0 and for handles not in the map. The map
// owns the record, so the pointer dies once destroy_final erases the entry. After a call that can
// run a window procedure, look the handle up again instead of keeping the pointer.
Window* find(HWND handle)
{
    if (handle == 0)
        return nullptr;
    auto& windows = state().windows;
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second.get();
}

// Inverted rectangles count as empty too, which intersect relies on when its inputs do not meet.
bool rect_empty(RECT const& r) { return r.right <= r.left || r.bottom <= r.top; }

// Gives the overlap, or a zero rectangle when there is none, so callers do not see inverted edges.
// {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}.
RECT intersect(RECT const& a, RECT const& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (rect_empty(r))
        return {};
    return r;
}

// Gives the bounding box, which can cover ground that neither input covers. An empty input is
// skipped, otherwise its zero corner would stretch the result to the origin.
RECT unite(RECT const& a, RECT const& b)
{
    if (rect_empty(a))
        return b;
    if (rect_empty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

RECT offset(RECT r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Right and bottom edges are exclusive: {0,0,10,10} holds (9,9) but not (10,10), so adjoining
// windows do not both claim a point.
bool contains(RECT const& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Client area relative to the window's own top left corner. A minimised window has an empty one.
// Child windows get no menu row, since their menu argument is stored as an id at creation.
RECT client_in_window(Window const& w)
{
    int const width = w.rect.right - w.rect.left;
    int const height = w.rect.bottom - w.rect.top;
    if (w.style & WS_MINIMIZE)
        return {0, 0, 0, 0};
    bool const has_menu = !(w.style & WS_CHILD) && w.menu != 0;
    return ClientRectForStyle(w.style, w.ex_style, has_menu, width, height);
}

// Screen position of the window's corner. A child's rect is relative to its parent's client area,
// so this and client_origin call each other up the parent chain. With a thick frame and caption, a
// parent at (100,50) has its client at (104,74), and a child at (10,10) in it lands at (114,84).
POINT window_origin(Window const& w)
{
    if (!(w.style & WS_CHILD) || w.parent == 0)
        return {w.rect.left, w.rect.top};
    Window const* parent = find(w.parent);
    if (!parent)
        return {w.rect.left, w.rect.top};
    POINT const base = client_origin(*parent);
    return {base.x + w.rect.left, base.y + w.rect.top};
}

POINT client_origin(Window const& w)
{
    POINT const origin = window_origin(w);
    RECT const client = client_in_window(w);
    return {origin.x + client.left, origin.y + client.top};
}

RECT window_screen_rect(Window const& w)
{
    POINT const origin = window_origin(w);
    return {origin.x, origin.y, origin.x + (w.rect.right - w.rect.left), origin.y + (w.rect.bottom - w.rect.top)};
}

RECT client_screen_rect(Window const& w)
{
    POINT const origin = window_origin(w);
    return offset(client_in_window(w), origin.x, origin.y);
}

// True when the window and its ancestors, up to the first non-child window, have WS_VISIBLE. A
// chain that ends in a missing parent counts as hidden.
bool visible_chain(Window const& w)
{
    Window const* cur = &w;
    while (cur) {
        if (!(cur->style & WS_VISIBLE))
            return false;
        if (!(cur->style & WS_CHILD))
            return true;
        cur = find(cur->parent);
    }
    return false;
}

// Cuts a rectangle out of a list, replacing a part it touches with up to four pieces that do not
// overlap: full-width strips above and below, then left and right pieces between them. Cutting
// {20,30,60,70} from {0,0,100,100} leaves {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and
// {60,30,100,70}.
void subtract(std::vector<RECT>& parts, RECT const& cut)
{
    if (rect_empty(cut))
        return;
    std::vector<RECT> out;
    out.reserve(parts.size() + 4);
    for (RECT const& p : parts) {
        RECT const i = intersect(p, cut);
        if (rect_empty(i)) {
            out.push_back(p);
            continue;
        }
        if (p.top < i.top)
            out.push_back({p.left, p.top, p.right, i.top});
        if (i.bottom < p.bottom)
            out.push_back({p.left, i.bottom, p.right, p.bottom});
        if (p.left < i.left)
            out.push_back({p.left, i.top, i.left, i.bottom});
        if (i.right < p.right)
            out.push_back({i.right, i.top, p.right, i.bottom});
    }
    parts = std::move(out);
}

// Finds which parts of a screen area really show the window. It climbs from the window to its top
// level, clipping to the parent's client area and cutting out visible siblings in front at each
// step.
std::vector<RECT> visible_parts(Window const& w, RECT screen_area, bool clip_children)
{
    SIZE const screen = platform::gdi::GetScreenSize();
    std::vector<RECT> parts{intersect(screen_area, RECT{0, 0, screen.cx, screen.cy})};
    if (rect_empty(parts[0]) || !visible_chain(w))
        return {};
    Window const* cur = &w;
    while (cur) {
        bool const child = (cur->style & WS_CHILD) && cur->parent;
        Window const* parent = child ? find(cur->parent) : nullptr;
        std::vector<HWND> const& siblings = parent ? parent->children : state().top_levels;
        if (parent) {
            RECT const clip = client_screen_rect(*parent);
            for (RECT& p : parts)
                p = intersect(p, clip);
        }
        // Sibling lists run from front to back, so those met before the window itself cover it and
        // those after it do not.
        for (HWND sibling : siblings) {
            if (sibling == cur->handle)
                break;
            Window const* s = find(sibling);
            if (s && (s->style & WS_VISIBLE))
                subtract(parts, window_screen_rect(*s));
        }
        cur = parent;
    }
    if (clip_children) {
        for (HWND c : w.children) {
            Window const* child = find(c);
            if (child && (child->style & WS_VISIBLE))
                subtract(parts, window_screen_rect(*child));
        }
    }
    // Clipping to a parent can leave empty rectangles in the list.
    std::erase_if(parts, [](RECT const& r) { return rect_empty(r); });
    return parts;
}

HWND top_level_of(HWND window)
{
    Window* w = find(window);
    while (w && (w->style & WS_CHILD) && w->parent) {
        Window* parent = find(w->parent);
        if (!parent)
            break;
        w = parent;
    }
    return w ? w->handle : 0;
}

namespace {

// Marks what a window must repaint inside a screen area, then does the same for its children. A
// hidden window, or one outside the area, ends the descent, because its children cannot show there
// either.
void expose_window(Window& w, RECT const& area)
{
    if (!(w.style & WS_VISIBLE))
        return;
    RECT const whole = window_screen_rect(w);
    if (rect_empty(intersect(whole, area)))
        return;
    RECT const client = client_screen_rect(w);
    RECT const in_client = intersect(client, area);
    if (!rect_empty(in_client)) {
        POINT const origin = client_origin(w);
        // The update rectangle is kept in client coordinates and grows by union, so earlier damage
        // is not lost.
        w.update = unite(w.update, offset(in_client, -origin.x, -origin.y));
        w.update_erase = true;
    }
    // The two rectangles differ when the window has a frame, caption or menu, which then needs
    // drawing again.
    if (client != whole)
        w.frame_dirty = true;
    for (HWND c : w.children)
        if (Window* child = find(c))
            expose_window(*child, area);
}

} // namespace

// Repairs a screen area after something moved or went away. It reads the current rectangles,
// styles and order, so callers must change those first and pass the area as it was before.
void expose(RECT screen_area)
{
    auto& s = state();
    std::vector<RECT> desktop{screen_area};
    for (HWND h : s.top_levels)
        if (Window* w = find(h); w && (w->style & WS_VISIBLE))
            subtract(desktop, window_screen_rect(*w));
    std::erase_if(desktop, [](RECT const& r) { return rect_empty(r); });
    if (!desktop.empty()) {
        // The fill names the whole area, so the DC is given the uncovered parts to keep the
        // background off the windows.
        HDC dc = platform::gdi::CreateScreenDC({0, 0}, desktop);
        FillRect(dc, &screen_area, static_cast<HBRUSH>(COLOR_BACKGROUND + 1));
        DeleteDC(dc);
    }
    for (HWND h : s.top_levels)
        if (Window* w = find(h))
            expose_window(*w, screen_area);
    mark_screen_changed();
}

// Replaces the pending update with the full client area, for the window and its descendants,
// whether or not they are visible.
void invalidate_all(HWND window)
{
    Window* w = find(window);
    if (!w)
        return;
    RECT const client = client_in_window(*w);
    w->update = {0, 0, client.right - client.left, client.bottom - client.top};
    if (rect_empty(w->update))
        w->update = {};
    w->update_erase = true;
    w->frame_dirty = true;
    for (HWND c : w->children)
        invalidate_all(c);
}

void mark_screen_changed() { host::CurrentHost().screen_changed(); }

} // namespace platform::wm::detail

namespace platform::wm {

// Takes frame, caption and menu off a window size. A thick-framed window of 200 by 100 with
// caption and menu has a frame of 4 and a top of 4 + 20 + 18, giving {4,42,196,96}.
RECT ClientRectForStyle(DWORD style, DWORD ex_style, bool has_menu, int width, int height)
{
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = GetSystemMetrics(SM_CXFRAME);
    else if ((ex_style & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_BORDER)))
        frame = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        frame = GetSystemMetrics(SM_CXBORDER);
    // WS_CAPTION is two bits, so the masked value is compared whole; testing for non-zero would
    // give a caption to a plain border.
    int const caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    int const menu = has_menu ? GetSystemMetrics(SM_CYMENU) : 0;
    RECT r{frame, frame + caption + menu, width - frame, height - frame};
    // Windows smaller than their frame get a zero-sized client area instead of an inverted one.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

} // namespace platform::wm

// Metrics are fixed numbers except for the screen size; unknown indexes give 0. ClientRectForStyle
// takes its frame, caption and menu sizes from here, so changing those values moves client areas.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return platform::gdi::GetScreenSize().cx;
    case SM_CYSCREEN:
        return platform::gdi::GetScreenSize().cy;
    case SM_CYFULLSCREEN:
        // The 20 equals the caption height returned below; keep the two in step.
        return platform::gdi::GetScreenSize().cy - 20;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 17;
    case SM_CYCAPTION:
        return 20;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return 18;
    case SM_MOUSEPRESENT:
        return 1;
    case SM_SWAPBUTTON:
        return 0;
    case SM_CXMIN:
        return 100;
    case SM_CYMIN:
        return 28;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}
