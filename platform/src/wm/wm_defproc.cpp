// The default window procedure, and the reset of the whole window manager for tests.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::wm::detail {

namespace {

// The menu manager's tracking commands (SC_KEYMENU, SC_MOUSEMENU).
constexpr WPARAM kKeyMenu = 0xF100;
constexpr WPARAM kMouseMenu = 0xF090;

// Keeps one brush per slot in the state and hands the same one out until the system colour
// changes. The state owns it, so receivers must not delete it.
HBRUSH ctlcolor_brush(int index)
{
    auto& s = state();
    int const slot = index == COLOR_SCROLLBAR ? 1 : 0;
    HBRUSH& brush = s.ctlcolor_brushes[slot];
    LOGBRUSH logical{};
    // A cached brush is reused if its handle still yields a full LOGBRUSH and its colour equals
    // the present system colour.
    if (brush && GetObject(brush, sizeof logical, &logical) == sizeof logical &&
        logical.lbColor == GetSysColor(index))
        return brush;
    if (brush)
        DeleteObject(brush);
    // The name is a reference to the slot, so this assignment also refreshes the cache.
    brush = CreateSolidBrush(GetSysColor(index));
    return brush;
}

} // namespace

} // namespace platform::wm::detail

using namespace platform::wm::detail;

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = find(window);
    if (!w)
        return 0;
    switch (message) {
    // The title is taken from the creation data if it is a real string; a resource number in the
    // pointer's place must not be read as text.
    case WM_NCCREATE: {
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            w->text = cs->lpszName;
        return TRUE;
    }
    // A child passes the wheel to its parent. If that parent also ends up here, the message climbs
    // on until a window handles it or a window that is not a child is reached.
    case WM_MOUSEWHEEL:
        if ((w->style & WS_CHILD) && w->parent)
            return SendMessage(w->parent, message, wParam, lParam);
        return 0;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<char const*>(lParam) : "";
        // WS_CAPTION is made of two style bits, so the whole mask is compared; a window with just
        // a border has one of them and no title to redraw.
        if ((w->style & WS_CAPTION) == WS_CAPTION)
            w->frame_dirty = true;
        return TRUE;
    case WM_GETTEXT: {
        int const size = wParam;
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || size <= 0)
            return 0;
        // Room is left for the terminator: "Hello" with a size of 4 yields "Hel" and returns 3.
        int const n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
        std::memcpy(buffer, w->text.data(), static_cast<std::size_t>(n));
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    // BeginPaint and EndPaint are needed even with nothing to draw, as they clear the update
    // region; otherwise WM_PAINT would keep coming.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_NCPAINT:
        draw_frame(window);
        return 0;
    case WM_ERASEBKGND: {
        HBRUSH const brush = w->cls->background;
        // Returning 0 tells the sender that the background was not erased.
        if (!brush)
            return 0;
        RECT box;
        GetClipBox(wParam, &box);
        FillRect(wParam, &box, brush);
        return 1;
    }
    case WM_CTLCOLOR: {
        HDC const dc = wParam;
        bool const scroll = HIWORD(lParam) == CTLCOLOR_SCROLLBAR;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return ctlcolor_brush(scroll ? COLOR_SCROLLBAR : COLOR_WINDOW);
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are not part of its number: 0xF093 is masked to
        // 0xF090 and taken as kMouseMenu.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // WM_CLOSE is sent instead of destroying the window directly, so the window's own
            // procedure can refuse or ask first.
            if (!(w->cls->style & CS_NOCLOSE))
                SendMessage(window, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_SHOWMAXIMIZED);
            return 0;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            return 0;
        case kKeyMenu:
        case kMouseMenu:
            if (state().menu_tracker)
                state().menu_tracker(window, wParam & 0xFFF0, lParam);
            return 0;
        default:
            return 0;
        }
    case WM_SYSKEYDOWN:
        // These bits are the ones translate_input puts in the high word: 0x2000 for Alt held,
        // 0x4000 for a key that was already down. F4 needs Alt; F10 is ignored on auto-repeat, so
        // holding it asks for the menu once.
        if (wParam == VK_F4 && (HIWORD(lParam) & 0x2000)) {
            HWND const top = top_level_of(window);
            SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (wParam == VK_F10 && !(HIWORD(lParam) & 0x4000)) {
            SendMessage(top_level_of(window), WM_SYSCOMMAND, kKeyMenu, 0);
        }
        return 0;
    case WM_SYSKEYUP:
        // commit_input keeps alt_alone true from the press of Alt until another key or a button
        // goes down. It is cleared before the send, because menu tracking can handle further input
        // before the send returns.
        if (wParam == VK_MENU && state().alt_alone) {
            state().alt_alone = false;
            SendMessage(top_level_of(window), WM_SYSCOMMAND, kKeyMenu, 0);
        }
        return 0;
    case WM_SYSCHAR:
        // Alt with a character asks for the menu and passes the character in the low byte of
        // lParam.
        if (HIWORD(lParam) & 0x2000)
            SendMessage(top_level_of(window), WM_SYSCOMMAND, kKeyMenu, static_cast<LPARAM>(wParam & 0xFF));
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTMENU || wParam == HTSYSMENU)
            SendMessage(top_level_of(window), WM_SYSCOMMAND, kMouseMenu, lParam);
        else if (wParam == HTMINBUTTON)
            SendMessage(top_level_of(window), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
        return TRUE;
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which gets no focus on activation.
        if (wParam != WA_INACTIVE && !HIWORD(lParam))
            SetFocus(window);
        return 0;
    case WM_SETCURSOR: {
        // The parent is asked first, and a nonzero answer ends the matter. wParam is passed on
        // unchanged, so a parent that lands here still looks up the cursor of the window under the
        // pointer.
        if ((w->style & WS_CHILD) && w->parent &&
            SendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        // The hit code is widened as a signed 16-bit value, since some hit codes are negative.
        if (static_cast<std::int16_t>(LOWORD(lParam)) != HTCLIENT) {
            SetCursor(LoadCursor(0, IDC_ARROW));
            return FALSE;
        }
        Window const* under = find(static_cast<HWND>(wParam));
        if (under && under->cls->cursor) {
            SetCursor(under->cls->cursor);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CANCELMODE:
        // Another window's capture is left alone.
        if (state().capture == window)
            ReleaseCapture();
        return 0;
    default:
        return 0;
    }
}

// Calls the procedure directly, after checking that the window still exists. A null procedure or a
// vanished window gives 0.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!procedure || !find(window))
        return 0;
    return procedure(window, message, wParam, lParam);
}


namespace platform::test {

// Windows are destroyed first, while the state they may use is still in place; then the classes
// and the remaining fields go back to their starting values. Cursors, atoms, the menu hooks and
// last_handle are left as they are.
void ResetWindowManager()
{
    auto& s = state();
    // A copy is walked because DestroyWindow changes the list.
    std::vector<HWND> tops = s.top_levels;
    for (HWND h : tops)
        DestroyWindow(h);
    // Second pass for windows that were not reached through the top-level list. The handles are
    // gathered beforehand, as destroying one may remove others from the map.
    std::vector<HWND> rest;
    for (auto const& [h, w] : s.windows)
        rest.push_back(h);
    for (HWND h : rest)
        DestroyWindow(h);
    s.windows.clear();
    s.top_levels.clear();
    reset_classes();
    s.active = s.focus = s.capture = 0;
    s.timers.clear();
    caret_reset();
    s.key_state.fill(0);
    s.async_keys.fill(0);
    s.alt_alone = false;
    s.consumed_key = 0;
    s.consumed_chars = false;
    s.cursor_pos = {};
    s.last_click = {};
    s.double_click_time = 500;
    s.caret_blink = 530;
    s.dispatch_depth = 0;
    s.last_message = {};
    s.current_cursor = 0;
    s.cursor_show_count = 0;
    auto& q = queue();
    // The queue is shared with posting threads, so it is emptied under its lock, unlike the state
    // above.
    std::lock_guard lock(q.mutex);
    q.posted.clear();
    q.input.clear();
    q.quit = false;
    q.quit_code = 0;
    q.scheduled.clear();
    q.outside_sources = 0;
}

} // namespace platform::test
