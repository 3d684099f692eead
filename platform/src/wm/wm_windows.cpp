// Windows: creation and destruction, showing, placing, enabling, text, geometry, the
// window tree and the window words.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::wm::detail {

namespace {

// The desktop has no window record, so find does not know this handle, and functions that accept
// it test for it first. It lies below kFirstHandle, so new_handle cannot hand it out.
constexpr HWND kDesktop = 0x0010;
constexpr HWND kFirstHandle = 0x0100;
constexpr HWND kLastHandle = 0xFF00;

// Hands out the next free handle after the last one, from kFirstHandle up to but not including
// kLastHandle. Counting on instead of reusing the lowest gap keeps a freed handle out of use for
// as long as possible. After 0xFEFF the candidate 0xFF00 wraps to 0x0100. Returns 0 when no handle
// is free.
HWND new_handle()
{
    auto& s = state();
    for (int tries = 0; tries < kLastHandle; ++tries) {
        HWND h = static_cast<HWND>(s.last_handle + 1);
        if (h >= kLastHandle || h < kFirstHandle)
            h = kFirstHandle;
        s.last_handle = h;
        if (!s.windows.contains(h))
            return h;
    }
    return 0;
}

bool topmost(HWND h)
{
    Window const* w = find(h);
    return w && (w->ex_style & WS_EX_TOPMOST);
}

// Puts a top-level window at the front (or back) of its band, and its owned windows in
// front of it.
void place_top_level(HWND h, bool front)
{
    auto& list = state().top_levels;
    std::erase(list, h);
    // The list keeps topmost windows first and ordinary ones after. With T1 and T2 topmost in [T1,
    // T2, A, B], bringing B to the front gives [T1, T2, B, A], while sending T1 to the back gives
    // [T2, T1, A, B].
    if (topmost(h)) {
        auto end_of_band = std::find_if(list.begin(), list.end(), [](HWND o) { return !topmost(o); });
        list.insert(front ? list.begin() : end_of_band, h);
    } else {
        auto start = std::find_if(list.begin(), list.end(), [](HWND o) { return !topmost(o); });
        list.insert(front ? start : list.end(), h);
    }
    if (!front)
        return;
    // Owned windows are collected first because the moves below change the list being walked.
    std::vector<HWND> owned;
    for (HWND o : list)
        if (Window const* w = find(o); w && w->owner == h)
            owned.push_back(o);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        // An owned window in the other band stays where it is, since placing it next to its owner
        // would mix the bands.
        if (topmost(*it) != topmost(h))
            continue;
        std::erase(list, *it);
        list.insert(std::find(list.begin(), list.end(), h), *it);
    }
}

// Picks who becomes active when a window leaves: a visible owner first, otherwise the frontmost
// visible, enabled top-level window that is not being destroyed. Returns 0 if there is none.
HWND next_to_activate(HWND leaving)
{
    Window const* w = find(leaving);
    if (w && w->owner)
        if (Window const* o = find(w->owner); o && (o->style & WS_VISIBLE) && !o->destroying)
            return o->handle;
    for (HWND h : state().top_levels) {
        Window const* c = find(h);
        if (h != leaving && c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && !c->destroying)
            return h;
    }
    return 0;
}

// Sends WM_MOVE and WM_SIZE from the current geometry. The position is that of the client area, on
// the screen for a top-level window and within the parent's client area for a child.
void send_move_size(HWND h, bool moved, bool sized)
{
    Window* w = find(h);
    if (!w)
        return;
    if (moved) {
        POINT p = client_origin(*w);
        if ((w->style & WS_CHILD) && w->parent)
            if (Window* parent = find(w->parent)) {
                POINT const base = client_origin(*parent);
                p = {p.x - base.x, p.y - base.y};
            }
        send(h, WM_MOVE, 0, MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    if (sized) {
        // The WM_MOVE handler may have destroyed the window, so the old pointer cannot be used
        // here.
        w = find(h);
        if (!w)
            return;
        RECT const c = client_in_window(*w);
        WPARAM const kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                                                                   : SIZE_RESTORED;
        send(h, WM_SIZE, kind,
             MAKELONG(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
    }
}

// Changes the window's rectangle, repaints what that uncovers, and tells the window.
void set_rect(HWND h, RECT r, bool redraw)
{
    Window* w = find(h);
    if (!w)
        return;
    bool const visible = visible_chain(*w);
    // The caret comes off and the old geometry is measured while the old rectangle still holds;
    // once the rectangle is overwritten these values are gone.
    caret_undraw_in(h);
    RECT const old_screen = window_screen_rect(*w);
    RECT const old_client = client_in_window(*w);
    POINT const old_origin = client_origin(*w);
    w->rect = r;
    RECT const new_client = client_in_window(*w);
    POINT const new_origin = client_origin(*w);
    if (visible && redraw) {
        // Runs after the new rectangle is stored, so the old area is shared out among whatever
        // lies there now. The window itself is then repainted in full at its new place.
        expose(old_screen);
        invalidate_all(h);
    }
    // Both tests look at the client area, so a call that leaves its origin and size unchanged
    // sends no message.
    bool const moved = old_origin != new_origin;
    bool const sized = (old_client.right - old_client.left) != (new_client.right - new_client.left) ||
                       (old_client.bottom - old_client.top) != (new_client.bottom - new_client.top);
    send_move_size(h, moved, sized);
}

// Sends WM_DESTROY to the parent before its children. The child list is copied because handlers
// may destroy windows and so change the original.
void destroy_messages(HWND h)
{
    Window* w = find(h);
    if (!w)
        return;
    send(h, WM_DESTROY, 0, 0);
    w = find(h);
    if (!w)
        return;
    std::vector<HWND> const children = w->children;
    for (HWND c : children)
        destroy_messages(c);
}

// Takes the window apart from the leaves up: the children go first, then the window gets
// WM_NCDESTROY as its last message, and then its record is removed. Nothing after the closing
// erase may touch w.
void destroy_final(HWND h)
{
    Window* w = find(h);
    if (!w)
        return;
    std::vector<HWND> const children = w->children;
    for (HWND c : children)
        destroy_final(c);
    send(h, WM_NCDESTROY, 0, 0);
    w = find(h);
    if (!w)
        return;
    // Handles are reused in time, so timers and messages left behind could otherwise reach a later
    // window with the same number.
    drop_window_timers(h);
    drop_window_messages(h);
    auto& s = state();
    if (s.capture == h)
        s.capture = 0;
    if (s.focus == h)
        s.focus = 0;
    if (s.active == h)
        s.active = 0;
    if (s.last_click.window == h)
        s.last_click.valid = false;
    if ((w->style & WS_CHILD) && w->parent) {
        if (Window* parent = find(w->parent))
            std::erase(parent->children, h);
    } else {
        std::erase(s.top_levels, h);
    }
    // Must come before the erase, which frees the record that cls is read from.
    w->cls->window_count--;
    s.windows.erase(h);
}

// Flags the whole subtree before the destroy messages go out, so a nested DestroyWindow on part of
// it returns FALSE and next_to_activate passes it over.
void mark_destroying(HWND h)
{
    if (Window* w = find(h)) {
        w->destroying = true;
        for (HWND c : w->children)
            mark_destroying(c);
    }
}

void hide(HWND h)
{
    Window* w = find(h);
    if (!w || !(w->style & WS_VISIBLE))
        return;
    bool const was_shown = visible_chain(*w);
    caret_undraw_in(h);
    RECT const old_screen = window_screen_rect(*w);
    // The visible bit is cleared before expose, so the area counts as uncovered and what lies
    // behind gets repainted. The rectangle is taken first, along with whether the window was truly
    // on screen.
    w->style &= ~WS_VISIBLE;
    if (was_shown)
        expose(old_screen);
    window_going(h);
}

} // namespace

// Tests whether h is root or a descendant of it. The climb stops at the first non-child window, so
// owned popups do not belong to their owner's subtree.
bool in_subtree(HWND root, HWND h)
{
    for (Window* w = find(h); w; w = (w->style & WS_CHILD) ? find(w->parent) : nullptr)
        if (w->handle == root)
            return true;
    return false;
}

// Takes capture, caret, focus and activation away from a window about to be hidden or destroyed,
// including those held by its descendants. Focus from a child goes to its parent unless that is
// being destroyed too; from a top-level window it goes to none.
void window_going(HWND h)
{
    auto& s = state();
    Window* w = find(h);
    if (!w)
        return;
    if (s.capture && in_subtree(h, s.capture))
        s.capture = 0;
    if (s.caret.window && in_subtree(h, s.caret.window))
        DestroyCaret();
    // Worked out before SetFocus, because handlers may run there and w is not used afterwards.
    bool const child = (w->style & WS_CHILD) && w->parent;
    if (s.focus && in_subtree(h, s.focus)) {
        Window* parent = child ? find(w->parent) : nullptr;
        SetFocus(parent && !parent->destroying ? parent->handle : 0);
    }
    if (!child && s.active == h) {
        HWND const next = next_to_activate(h);
        if (next) {
            SetActiveWindow(next);
        } else {
            // With no successor the active window is cleared first, so a handler of WM_ACTIVATE
            // already sees that nothing is active.
            s.active = 0;
            send(h, WM_ACTIVATE, WA_INACTIVE, MAKELONG(0, 0));
        }
    }
}

} // namespace platform::wm::detail

using namespace platform::wm::detail;

// Creates the record, links it into the tree, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and
// WM_MOVE, and shows the window last if asked. Handlers may destroy the window at each stage, so
// its handle is checked again between them and 0 is returned if it has gone.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    if (!class_name || IS_INTRESOURCE(class_name))
        return 0;
    bool const child = style & WS_CHILD;
    Window* parent_window = find(parent);
    if (child && !parent_window)
        return 0;
    auto cls = find_class(instance, class_name);
    if (!cls)
        return 0;
    HWND const h = new_handle();
    if (!h)
        return 0;
    if (!child) {
        SIZE const screen = platform::gdi::GetScreenSize();
        if (x == CW_USEDEFAULT) {
            // Default positions cascade in eight steps by the number of top-level windows: with
            // three open the next goes to (80,80), with eight it starts again at (20,20). A
            // default x also replaces y.
            int const slot = static_cast<int>(state().top_levels.size() % 8);
            x = 20 + 20 * slot;
            y = 20 + 20 * slot;
        }
        if (width == CW_USEDEFAULT) {
            // Default size is two thirds of the screen, so 640 by 480 gives 426 by 320. As with
            // the position, the first value decides for both.
            width = screen.cx * 2 / 3;
            height = screen.cy * 2 / 3;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto w = std::make_unique<Window>();
    w->handle = h;
    w->cls = cls;
    w->proc = cls->proc;
    w->instance = instance;
    // WS_VISIBLE is held back so that the window stays hidden during the creation messages;
    // ShowWindow sets it at the end. The CREATESTRUCT below still carries the style as requested.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->rect = {x, y, x + width, y + height};
    w->restored = w->rect;
    w->extra.assign(static_cast<std::size_t>(cls->window_extra), 0);
    // The menu argument has two meanings: a child's id, or a top-level window's menu.
    if (child) {
        w->parent = parent;
        w->id = menu;
    } else {
        // A popup may name a control as its parent; the owner recorded is the top-level window
        // that control sits in.
        w->owner = parent ? top_level_of(parent) : 0;
        w->menu = menu;
    }
    auto& s = state();
    // The record, class count and list entry are in place before the first message, so a handler
    // can already use the handle.
    s.windows.emplace(h, std::move(w));
    cls->window_count++;
    if (child)
        parent_window->children.push_back(h);
    else
        place_top_level(h, true);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    LPARAM const record = reinterpret_cast<LPARAM>(&cs);

    // A refusal here skips WM_DESTROY and goes straight to destroy_final, since the window has not
    // had WM_CREATE. A refusal of WM_CREATE takes the full DestroyWindow path instead.
    if (send(h, WM_NCCREATE, 0, record) == 0) {
        if (find(h))
            destroy_final(h);
        return 0;
    }
    if (!find(h))
        return 0;
    if (send(h, WM_CREATE, 0, record) == -1) {
        DestroyWindow(h);
        return 0;
    }
    if (!find(h))
        return 0;
    send_move_size(h, false, true);
    send_move_size(h, true, false);
    if (!find(h))
        return 0;
    if (style & WS_VISIBLE)
        ShowWindow(h, child ? SW_SHOWNA : SW_SHOW);
    return find(h) ? h : 0;
}

HWND CreateWindow(const char* class_name, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance, param);
}

// Destroys owned windows first, then hides this one, notifies observers, sends WM_DESTROY
// downwards and frees the subtree upwards. A second call while this runs on a marked window
// returns FALSE.
BOOL DestroyWindow(HWND window)
{
    Window* w = find(window);
    if (!w || w->destroying)
        return FALSE;
    // Gathered before the loop below, because each destruction changes the top-level list.
    std::vector<HWND> owned;
    for (HWND h : state().top_levels)
        if (Window const* o = find(h); o && o->owner == window)
            owned.push_back(h);
    for (HWND h : owned)
        DestroyWindow(h);
    if (!find(window))
        return TRUE;
    hide(window);
    // Needed although hide calls it too: hide returns early for a window that is not marked
    // visible, which may still hold focus or capture.
    window_going(window);
    if (!find(window))
        return TRUE;
    mark_destroying(window);
    // Observers run while the record still exists, before the window procedure hears of the
    // destruction.
    for (auto observer : state().destroy_observers)
        observer(window);
    destroy_messages(window);
    destroy_final(window);
    return TRUE;
}

BOOL IsWindow(HWND window) { return find(window) != nullptr; }

// Changes visibility and the minimised, maximised or normal state, then activation. The result is
// whether the window was marked visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    bool const was_visible = w->style & WS_VISIBLE;
    bool const child = (w->style & WS_CHILD) && w->parent;
    if (command == SW_HIDE) {
        if (!was_visible)
            return FALSE;
        send(window, WM_SHOWWINDOW, FALSE, 0);
        hide(window);
        return TRUE;
    }
    bool const minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    bool const maximize = command == SW_SHOWMAXIMIZED;
    bool const restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
    if (!child && minimize && !(w->style & WS_MINIMIZE)) {
        // The normal rectangle is saved only when leaving the normal state. Going from maximised
        // to minimised keeps the earlier one, so a restore does not return to full-screen size.
        if (!(w->style & WS_MAXIMIZE))
            w->restored = w->rect;
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        SIZE const screen = platform::gdi::GetScreenSize();
        int const x = 8;
        int const y = screen.cy - 44;
        // A minimised window becomes a 36 by 36 box at the lower left; on a screen 480 high that
        // is {8,436,44,472}, 8 pixels from the bottom.
        set_rect(window, {x, y, x + 36, y + 36}, true);
    } else if (!child && maximize && !(w->style & WS_MAXIMIZE)) {
        if (!(w->style & WS_MINIMIZE))
            w->restored = w->rect;
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        SIZE const screen = platform::gdi::GetScreenSize();
        set_rect(window, {0, 0, screen.cx, screen.cy}, true);
    } else if (!child && restore && (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        // The bits are cleared before set_rect, so the new client area is measured for a normal
        // window.
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        set_rect(window, w->restored, true);
    }
    w = find(window);
    if (!w)
        return was_visible;
    if (!was_visible) {
        // WM_SHOWWINDOW goes out before the visible bit is set. The handler may destroy the
        // window, hence the new lookup.
        send(window, WM_SHOWWINDOW, TRUE, 0);
        w = find(window);
        if (!w)
            return was_visible;
        w->style |= WS_VISIBLE;
        invalidate_all(window);
        mark_screen_changed();
    }
    bool const activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                          command == SW_SHOWMAXIMIZED || command == SW_SHOWMINIMIZED;
    if (!child && activate)
        SetActiveWindow(window);
    // SW_MINIMIZE hands activation to another window, while SW_SHOWMINIMIZED activates the
    // minimised one and SW_SHOWMINNOACTIVE leaves activation alone.
    if (!child && command == SW_MINIMIZE && state().active == window)
        if (HWND next = next_to_activate(window))
            SetActiveWindow(next);
    return was_visible;
}

BOOL IsWindowVisible(HWND window)
{
    Window* w = find(window);
    return w && visible_chain(*w);
}

BOOL IsIconic(HWND window)
{
    Window* w = find(window);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND window)
{
    Window* w = find(window);
    return w && (w->style & WS_MAXIMIZE);
}

// Works in a fixed order: hide, move and size, reorder, show, activate. Steps that can run
// handlers are followed by a new lookup, and the call returns FALSE if the window is gone by the
// time it is to be reordered.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    bool const child = (w->style & WS_CHILD) && w->parent;
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    w = find(window);
    if (!w)
        return FALSE;
    // The move comes first and the size is then measured from the moved corner. {10,10,110,60}
    // moved to (30,40) and sized 50 by 20 becomes {30,40,130,90}, then {30,40,80,60}. Negative
    // sizes become 0.
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE))
        r = offset(r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(width, 0);
        r.bottom = r.top + std::max(height, 0);
    }
    if (r != w->rect)
        set_rect(window, r, !(flags & SWP_NOREDRAW));
    w = find(window);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        Window const* parent_before = child ? find(w->parent) : nullptr;
        // A copy, not a reference, because the list is edited below and then compared with this.
        std::vector<HWND> const order_before = parent_before ? parent_before->children : state().top_levels;
        if (!child) {
            // The style bit must change before place_top_level, which reads it to choose the band.
            if (insert_after == HWND_TOPMOST)
                w->ex_style |= WS_EX_TOPMOST;
            else if (insert_after == HWND_NOTOPMOST)
                w->ex_style &= ~WS_EX_TOPMOST;
            if (insert_after == HWND_BOTTOM) {
                place_top_level(window, false);
            } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
                place_top_level(window, true);
            } else if (find(insert_after)) {
                auto& list = state().top_levels;
                std::erase(list, window);
                auto it = std::find(list.begin(), list.end(), insert_after);
                list.insert(it == list.end() ? it : it + 1, window);
            }
        } else if (Window* parent = find(w->parent)) {
            auto& list = parent->children;
            std::erase(list, window);
            if (insert_after == HWND_BOTTOM) {
                list.push_back(window);
            } else if (auto it = std::find(list.begin(), list.end(), insert_after); it != list.end()) {
                // A child goes directly behind the named sibling. HWND_TOP and other values that
                // are not siblings fall through to the front.
                list.insert(it + 1, window);
            } else {
                list.insert(list.begin(), window);
            }
        }
        Window const* parent_after = child ? find(w->parent) : nullptr;
        std::vector<HWND> const& order_after = parent_after ? parent_after->children : state().top_levels;
        // Repaints only if the order really changed, so repeated calls do not cause flicker.
        if (order_after != order_before && visible_chain(*w) && !(flags & SWP_NOREDRAW))
            expose(window_screen_rect(*w));
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOWNA);
    w = find(window);
    if (w && !child && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE))
        SetActiveWindow(window);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, 0, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Returns whether the window was disabled before the call. If the state already matches, no
// message is sent.
BOOL EnableWindow(HWND window, BOOL enable)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    bool const was_disabled = w->style & WS_DISABLED;
    if (was_disabled == !enable)
        return was_disabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        auto& s = state();
        // A disabled window must not keep the keyboard, so focus is dropped both from its
        // descendants and from itself, and its own mouse capture is released.
        if (s.focus && IsChild(window, s.focus))
            SetFocus(0);
        if (s.focus == window)
            SetFocus(0);
        if (s.capture == window)
            s.capture = 0;
    }
    send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND window)
{
    Window* w = find(window);
    return w && !(w->style & WS_DISABLED);
}

// Text is passed through messages, so the window procedure decides how it is stored. A null
// pointer is sent as an empty string.
BOOL SetWindowText(HWND window, const char* text)
{
    if (!find(window))
        return FALSE;
    return send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND window, char* text, int size)
{
    if (!find(window) || !text || size <= 0)
        return 0;
    // Terminated up front, so the caller has a valid string even if the handler writes nothing.
    text[0] = 0;
    // The size is capped at 0xFFFF so that it fits in 16 bits.
    return static_cast<int>(send(window, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)),
                                 reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLength(HWND window)
{
    if (!find(window))
        return 0;
    return static_cast<int>(send(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (window == kDesktop) {
        SIZE const s = platform::gdi::GetScreenSize();
        *rect = {0, 0, s.cx, s.cy};
        return TRUE;
    }
    Window* w = find(window);
    if (!w)
        return FALSE;
    RECT const c = client_in_window(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (window == kDesktop)
        return GetClientRect(window, rect);
    Window* w = find(window);
    if (!w)
        return FALSE;
    *rect = window_screen_rect(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    Window* w = find(window);
    if (!w || !point)
        return FALSE;
    POINT const o = client_origin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    Window* w = find(window);
    if (!w || !point)
        return FALSE;
    POINT const o = client_origin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// Shifts points from one client area to another. A handle that is 0 or unknown counts as the
// screen, with origin (0,0). From a client at (104,74) to the screen, (5,5) becomes (109,79), and
// the result packs 104 in the low word and 74 in the high word. With null points just that shift
// is returned.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{}, b{};
    if (Window* f = find(from))
        a = client_origin(*f);
    if (Window* t = find(to))
        b = client_origin(*t);
    int const dx = a.x - b.x;
    int const dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {

// Descends to the frontmost visible child under the point. A point on the frame belongs to the
// window itself, and a disabled child gives the hit to its parent without trying siblings behind
// it.
HWND deepest(Window const& w, POINT pt)
{
    if (!contains(client_screen_rect(w), pt))
        return w.handle;
    for (HWND c : w.children) {
        Window const* child = find(c);
        if (!child || !(child->style & WS_VISIBLE) || !contains(window_screen_rect(*child), pt))
            continue;
        if (child->style & WS_DISABLED)
            return w.handle;
        return deepest(*child, pt);
    }
    return w.handle;
}

} // namespace

HWND WindowFromPoint(POINT point)
{
    for (HWND h : state().top_levels) {
        Window const* w = find(h);
        if (w && (w->style & WS_VISIBLE) && contains(window_screen_rect(*w), point))
            return deepest(*w, point);
    }
    return 0;
}

// Looks at direct children only, hidden and disabled ones included. Child rectangles are already
// in the parent's client coordinates, so the point needs no conversion. A point in the client area
// but on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT client_point)
{
    Window* w = find(parent);
    if (!w)
        return 0;
    RECT const c = client_in_window(*w);
    if (!contains(RECT{0, 0, c.right - c.left, c.bottom - c.top}, client_point))
        return 0;
    for (HWND h : w->children)
        if (Window const* child = find(h); child && contains(child->rect, client_point))
            return h;
    return parent;
}

// A top-level window yields its owner here, so a non-zero result does not prove that the window is
// a child.
HWND GetParent(HWND window)
{
    Window* w = find(window);
    if (!w)
        return 0;
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// A window is not its own child, unlike in_subtree, which counts the root.
BOOL IsChild(HWND parent, HWND window)
{
    Window* w = find(window);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent)
            return TRUE;
        w = find(w->parent);
    }
    return FALSE;
}

HWND GetDesktopWindow() { return kDesktop; }

HWND GetDlgItem(HWND parent, int id)
{
    Window* w = find(parent);
    if (!w)
        return 0;
    // The id is cut to 16 bits for the comparison, so -1 matches a stored 0xFFFF. Grandchildren
    // are not searched.
    for (HWND h : w->children)
        if (Window const* c = find(h); c && c->id == static_cast<WORD>(id))
            return h;
    return 0;
}

int GetDlgCtrlID(HWND window)
{
    Window* w = find(window);
    return w && (w->style & WS_CHILD) ? w->id : 0;
}

HWND GetWindow(HWND window, UINT relation)
{
    Window* w = find(window);
    if (!w)
        return 0;
    if (relation == GW_CHILD)
        return w->children.empty() ? 0 : w->children.front();
    if (relation == GW_OWNER)
        return (w->style & WS_CHILD) ? 0 : w->owner;
    // Siblings are the parent's children, or the top-level list for a window that is not a child.
    // Since lists run front to back, GW_HWNDNEXT is the one behind and GW_HWNDPREV the one in
    // front.
    Window* parent = (w->style & WS_CHILD) ? find(w->parent) : nullptr;
    std::vector<HWND> const& list = parent ? parent->children : state().top_levels;
    auto it = std::find(list.begin(), list.end(), window);
    if (it == list.end())
        return 0;
    switch (relation) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
        return it + 1 == list.end() ? 0 : *(it + 1);
    case GW_HWNDPREV:
        return it == list.begin() ? 0 : *(it - 1);
    default:
        return 0;
    }
}

HWND GetTopWindow(HWND parent)
{
    if (parent == 0 || parent == kDesktop)
        return state().top_levels.empty() ? 0 : state().top_levels.front();
    return GetWindow(parent, GW_CHILD);
}

// Negative offsets name window fields; others index the extra bytes reserved by the class.
WORD GetWindowWord(HWND window, int offset)
{
    Window* w = find(window);
    if (!w)
        return 0;
    switch (offset) {
    case GWW_HINSTANCE:
        return w->instance;
    case GWW_HWNDPARENT:
        return GetParent(window);
    case GWW_ID:
        return (w->style & WS_CHILD) ? w->id : 0;
    default:
        break;
    }
    // The negative test must come before the cast to an unsigned type. Both bytes have to fit:
    // with 4 extra bytes, offset 2 is the last accepted.
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > w->extra.size())
        return 0;
    // The low byte is stored first: 0x34 followed by 0x12 reads as 0x1234. SetWindowWord writes in
    // the same order.
    return static_cast<WORD>(w->extra[static_cast<std::size_t>(offset)] |
                             (w->extra[static_cast<std::size_t>(offset) + 1] << 8));
}

WORD SetWindowWord(HWND window, int offset, WORD value)
{
    Window* w = find(window);
    if (!w)
        return 0;
    WORD const old = GetWindowWord(window, offset);
    switch (offset) {
    case GWW_HINSTANCE:
        w->instance = value;
        return old;
    case GWW_ID:
        w->id = value;
        return old;
    case GWW_HWNDPARENT:
        // The parent cannot be changed this way; nothing is stored.
        return 0;
    default:
        break;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > w->extra.size())
        return 0;
    w->extra[static_cast<std::size_t>(offset)] = static_cast<BYTE>(value & 0xFF);
    w->extra[static_cast<std::size_t>(offset) + 1] = static_cast<BYTE>(value >> 8);
    return old;
}

LONG GetWindowLong(HWND window, int offset)
{
    Window* w = find(window);
    if (!w)
        return 0;
    if (offset == GWL_STYLE)
        return static_cast<LONG>(w->style);
    if (offset == GWL_EXSTYLE)
        return static_cast<LONG>(w->ex_style);
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > w->extra.size())
        return 0;
    // Built from two words, low word first, so long and word access to the same bytes agree:
    // 0x1234 at the offset and 0x5678 two bytes on give 0x56781234.
    return static_cast<LONG>(static_cast<DWORD>(GetWindowWord(window, offset)) |
                             (static_cast<DWORD>(GetWindowWord(window, offset + 2)) << 16));
}

LONG SetWindowLong(HWND window, int offset, LONG value)
{
    Window* w = find(window);
    if (!w)
        return 0;
    LONG const old = GetWindowLong(window, offset);
    // Styles are stored as given, with no message, repaint or reordering; a caller that changes
    // the frame or visibility bits has to see to that.
    if (offset == GWL_STYLE) {
        w->style = static_cast<DWORD>(value);
        return old;
    }
    if (offset == GWL_EXSTYLE) {
        w->ex_style = static_cast<DWORD>(value);
        return old;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > w->extra.size())
        return 0;
    SetWindowWord(window, offset, LOWORD(value));
    SetWindowWord(window, offset + 2, HIWORD(value));
    return old;
}

WNDPROC GetWindowProc(HWND window)
{
    Window* w = find(window);
    return w ? w->proc : nullptr;
}

// Returns the replaced procedure so that the new one can pass messages on to it. A null procedure
// is refused and leaves the old one in place.
WNDPROC SetWindowProc(HWND window, WNDPROC procedure)
{
    Window* w = find(window);
    if (!w || !procedure)
        return nullptr;
    WNDPROC const old = w->proc;
    w->proc = procedure;
    return old;
}

HINSTANCE GetWindowInstance(HWND window)
{
    Window* w = find(window);
    return w ? w->instance : 0;
}

HMENU GetMenu(HWND window)
{
    Window* w = find(window);
    return w && !(w->style & WS_CHILD) ? w->menu : 0;
}

// Adding a menu to a window without one moves the client top down by 18 and shortens it by 18, so
// both WM_MOVE and WM_SIZE follow. Swapping one menu for another keeps the geometry and just
// repaints. Child windows are refused.
BOOL SetMenu(HWND window, HMENU menu)
{
    Window* w = find(window);
    if (!w || (w->style & WS_CHILD))
        return FALSE;
    if (w->menu == menu)
        return TRUE;
    RECT const before = client_in_window(*w);
    w->menu = menu;
    RECT const after = client_in_window(*w);
    if (visible_chain(*w))
        invalidate_all(window);
    // Height alone is compared, because a menu row does not alter the width.
    bool const sized = (before.bottom - before.top) != (after.bottom - after.top);
    send_move_size(window, before.top != after.top, sized);
    return TRUE;
}

// Draws nothing itself; it flags the frame, which includes the menu row, for repainting.
void DrawMenuBar(HWND window)
{
    if (Window* w = find(window))
        w->frame_dirty = true;
}
