// Painting: update regions, paint contexts, window contexts, the frame, and the caret.
#include "wm/wm_internal.h"

#include <algorithm>
#include <iterator>

#include <set>

namespace platform::wm::detail {

namespace {

// Keeps each window's update rectangle and turns it into painting. InvalidateRect grows the
// rectangle, BeginPaint claims and clears it and hands out a device context clipped to it, and
// EndPaint gives that context back. Contexts given to callers are recorded in this set, and
// EndPaint and ReleaseDC delete only what they find there, so none is deleted twice. The caret is
// drawn by inverting pixels, so it has to come off a window before the pixels under it change; the
// paint calls therefore hide it at the start and show it at the end.
std::set<HDC>& handed_out()
{
    static std::set<HDC> dcs;
    return dcs;
}

// For each paint under way, innermost last: whether it took the caret off its window.
// Paints nest (a window painted while another paints), and each gives back what it took.
struct PaintUnderWay {
    HWND window;
    bool hid_caret;
};
std::vector<PaintUnderWay> painting_hid_caret;

// Inverting the same pixels twice restores them, so this one call both draws and erases. That
// works only while position and size stay unchanged between the two calls, so callers erase before
// they alter either. The drawn flag flips only when the window was found and the pixels really
// changed.
void invert_caret()
{
    auto& c = state().caret;
    Window* w = find(c.window);
    if (!w)
        return;
    HDC dc = make_dc(*w, false, nullptr);
    PatBlt(dc, c.pos.x, c.pos.y, c.width, c.height, DSTINVERT);
    DeleteDC(dc);
    c.drawn = !c.drawn;
    mark_screen_changed();
}

} // namespace

// Drawing coordinates start at the window's or the client area's corner, and the visible parts, in
// screen coordinates, form the clip. The optional clip is in client coordinates and is shifted by
// the chosen origin, so it fits only when whole_window is false. The caller owns the result.
HDC make_dc(Window const& w, bool whole_window, RECT const* clip_client)
{
    POINT const origin = whole_window ? window_origin(w) : client_origin(w);
    RECT const area = whole_window ? window_screen_rect(w) : client_screen_rect(w);
    std::vector<RECT> parts = visible_parts(w, area, !whole_window);
    if (clip_client) {
        RECT const clip = offset(*clip_client, origin.x, origin.y);
        for (RECT& p : parts)
            p = intersect(p, clip);
        std::erase_if(parts, [](RECT const& r) { return rect_empty(r); });
    }
    // A fully covered window or an empty clip leaves no parts. One empty rectangle then keeps the
    // list from being empty, and the caller still gets a context to draw on.
    if (parts.empty())
        parts.push_back(RECT{0, 0, 0, 0});
    return platform::gdi::CreateScreenDC(origin, parts);
}

void paint_frame(HWND window)
{
    Window* w = find(window);
    if (!w)
        return;
    // Cleared before the message goes out: the handler may destroy the window, which would leave w
    // dangling, and a frame marked dirty again during the handler stays marked.
    w->frame_dirty = false;
    send(window, WM_NCPAINT, 0, 0);
}

// Leaves the hide count alone, unlike HideCaret, so the next caret_tick in a lit phase draws the
// caret again.
void caret_undraw_in(HWND window)
{
    auto& c = state().caret;
    if (c.window && c.drawn && in_subtree(window, c.window))
        invert_caret();
}

void caret_hide_for_paint(HWND window)
{
    bool const hides = state().caret.window == window && window != 0;
    // A record is pushed even when nothing was hidden, so that the matching end finds its own
    // entry and leaves the hide count alone.
    painting_hid_caret.push_back({window, hides});
    if (hides)
        HideCaret(window);
}

void caret_show_after_paint(HWND window)
{
    // The window's own paint, and any paint begun inside it that never ended.
    auto const mine = std::find_if(painting_hid_caret.rbegin(), painting_hid_caret.rend(),
                                   [window](PaintUnderWay const& p) { return p.window == window; });
    if (mine == painting_hid_caret.rend())
        return;
    bool const hid = mine->hid_caret;
    // The base of a reverse iterator lies one past its element, hence the step back. With records
    // A, B, C and B ending, B and C go and A stays. The flag is copied first because the erase
    // invalidates the iterator.
    painting_hid_caret.erase(std::prev(mine.base()), painting_hid_caret.end());
    // The caret may have been destroyed or moved to another window during the paint; that caret's
    // count must not be lowered here.
    if (hid && state().caret.window == window)
        ShowCaret(window);
}

// The phase comes from the time since phase_start, not from counting calls, so late or missed
// ticks still land on the right state. With a blink time of 500, the caret is lit at 0 to 499,
// dark at 500 to 999 and lit again at 1200. The unsigned subtraction also survives a wrap of the
// clock.
void caret_tick()
{
    auto& s = state();
    auto& c = s.caret;
    if (!c.window || c.hide_count > 0)
        return;
    Window* w = find(c.window);
    if (!w || !visible_chain(*w))
        return;
    DWORD const elapsed = now() - c.phase_start;
    bool const want = (elapsed / std::max<UINT>(s.caret_blink, 1)) % 2 == 0;
    if (want != c.drawn)
        invert_caret();
}

// Forgets the caret without inverting it, so the screen is not touched.
void caret_reset()
{
    state().caret = Caret{};
    painting_hid_caret.clear();
}

// The default frame: border, caption with the title, the system-menu and minimize
// boxes, the menu bar; a minimized window shows its class icon.
void draw_frame(HWND window)
{
    Window* w = find(window);
    if (!w)
        return;
    int const width = w->rect.right - w->rect.left;
    int const height = w->rect.bottom - w->rect.top;
    RECT const whole{0, 0, width, height};
    RECT const client = client_in_window(*w);
    std::vector<RECT> parts = visible_parts(*w, window_screen_rect(*w), false);
    // Cutting out the client area keeps frame drawing off the window's contents. A minimized
    // window keeps its whole area, since the icon is drawn there.
    if (!(w->style & WS_MINIMIZE))
        subtract(parts, client_screen_rect(*w));
    std::erase_if(parts, [](RECT const& r) { return rect_empty(r); });
    if (parts.empty())
        return;
    HDC dc = platform::gdi::CreateScreenDC(window_origin(*w), parts);
    if (w->style & WS_MINIMIZE) {
        // A system colour index plus one, cast to a brush handle, is the Windows way to name that
        // colour's brush; nothing has to be created or deleted.
        FillRect(dc, &whole, static_cast<HBRUSH>(COLOR_BACKGROUND + 1));
        if (w->cls->icon)
            DrawIcon(dc, 2, 2, w->cls->icon);
        DeleteDC(dc);
        return;
    }
    bool const active = top_level_of(window) == state().active;
    // The client area's left offset serves as the border width on both sides and at the top.
    int const frame = client.left;
    auto frame_brush = static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1);
    if (frame >= 1)
        FrameRect(dc, &whole, frame_brush);
    if (frame > 1) {
        RECT inner{1, 1, width - 1, height - 1};
        HBRUSH const band = static_cast<HBRUSH>((active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER) + 1);
        // The outermost pixel is already drawn in the frame colour, so a width of 4 adds three
        // rings, at insets 1, 2 and 3.
        for (int i = 1; i < frame; ++i) {
            FrameRect(dc, &inner, band);
            InflateRect(&inner, -1, -1);
        }
    }
    int y = frame;
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        int const caption = GetSystemMetrics(SM_CYCAPTION);
        // The last row of the caption height is kept for the dividing line: a caption of 20 gives
        // 19 rows of bar and one of line, and boxes 19 pixels square.
        RECT bar{frame, y, width - frame, y + caption - 1};
        FillRect(dc, &bar, static_cast<HBRUSH>((active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION) + 1));
        RECT line{frame, y + caption - 1, width - frame, y + caption};
        FillRect(dc, &line, frame_brush);
        int const box = caption - 1;
        if (w->style & WS_SYSMENU) {
            RECT sys{frame, y, frame + box, y + box};
            FillRect(dc, &sys, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
            RECT mark{sys.left + 4, sys.top + box / 2 - 1, sys.right - 4, sys.top + box / 2 + 1};
            FillRect(dc, &mark, static_cast<HBRUSH>(COLOR_BTNTEXT + 1));
            RECT edge{sys.right, y, sys.right + 1, y + box};
            FillRect(dc, &edge, frame_brush);
            // The bar shrinks past each box, so the title is centred in the space left between
            // them.
            bar.left = edge.right;
        }
        if (w->style & WS_MINIMIZEBOX) {
            RECT min{width - frame - box, y, width - frame, y + box};
            FillRect(dc, &min, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
            for (int i = 0; i < 4; ++i) {
                // Four rows, each one pixel high and 8, 6, 4 and 2 pixels wide, make a triangle
                // pointing down.
                RECT row{min.left + box / 2 - 4 + i, min.top + box / 2 - 2 + i, min.left + box / 2 + 4 - i,
                         min.top + box / 2 - 1 + i};
                FillRect(dc, &row, static_cast<HBRUSH>(COLOR_BTNTEXT + 1));
            }
            RECT edge{min.left - 1, y, min.left, y + box};
            FillRect(dc, &edge, frame_brush);
            bar.right = edge.left;
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawText(dc, w->text.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        y += caption;
    }
    if (!(w->style & WS_CHILD) && w->menu) {
        int const menu = GetSystemMetrics(SM_CYMENU);
        RECT bar{frame, y, width - frame, y + menu - 1};
        // The painter draws in window coordinates on this same context, which is still used
        // afterwards, so it must not delete it. Without a painter the bar is left blank.
        if (state().menu_bar_painter) {
            state().menu_bar_painter(window, w->menu, dc, bar);
        } else {
            FillRect(dc, &bar, static_cast<HBRUSH>(COLOR_MENU + 1));
        }
        RECT line{frame, y + menu - 1, width - frame, y + menu};
        FillRect(dc, &line, frame_brush);
    }
    DeleteDC(dc);
    mark_screen_changed();
}

} // namespace platform::wm::detail

using namespace platform::wm::detail;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    if (window == 0) {
        // Handles are gathered first and each is looked up again. Frames are marked here as well,
        // because the call for a single window touches only the client area.
        std::vector<HWND> all;
        for (auto const& [h, w] : state().windows)
            all.push_back(h);
        for (HWND h : all) {
            InvalidateRect(h, nullptr, erase);
            if (Window* w = find(h))
                w->frame_dirty = true;
        }
        return TRUE;
    }
    Window* w = find(window);
    if (!w)
        return FALSE;
    RECT const c = client_in_window(*w);
    RECT const full{0, 0, c.right - c.left, c.bottom - c.top};
    RECT const r = rect ? intersect(*rect, full) : full;
    if (rect_empty(r))
        return TRUE;
    // Requests add up in a single rectangle. The erase flag is sticky too: a later call with erase
    // false does not withdraw an earlier request to erase.
    w->update = unite(w->update, r);
    if (erase)
        w->update_erase = true;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    if (!rect) {
        w->update = {};
        w->update_erase = false;
        return TRUE;
    }
    // What is left must again be one rectangle. From an update of 0,0,100,100, validating the
    // right half leaves 0,0,50,100, but validating only 40 to 60 in the middle leaves four pieces
    // whose union is the full 100 by 100.
    std::vector<RECT> parts{w->update};
    subtract(parts, *rect);
    RECT left{};
    for (RECT const& p : parts)
        left = unite(left, p);
    w->update = rect_empty(left) ? RECT{} : left;
    if (rect_empty(w->update))
        w->update_erase = false;
    return TRUE;
}

// Only reads: the update stays pending, and the unnamed erase argument has no effect.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    if (rect)
        *rect = w->update;
    return !rect_empty(w->update);
}

BOOL UpdateWindow(HWND window)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    if (!visible_chain(*w))
        return TRUE;
    if (w->frame_dirty)
        paint_frame(window);
    // The frame handler may have destroyed the window or changed its update, so both are checked
    // afresh.
    w = find(window);
    if (!w || rect_empty(w->update))
        return TRUE;
    RECT const before = w->update;
    send(window, WM_PAINT, 0, 0);
    // An unchanged rectangle means the procedure neither painted nor validated. It is validated
    // here, or the message loop would find the same paint again.
    if (Window* again = find(window); again && again->update == before)
        ValidateRect(window, nullptr);
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    Window* w = find(window);
    if (!w || !paint)
        return 0;
    // The caret must come off while the pixels it inverted are still there; inverting after new
    // drawing would leave a mark.
    caret_hide_for_paint(window);
    if (w->frame_dirty && visible_chain(*w))
        paint_frame(window);
    w = find(window);
    if (!w) {
        caret_show_after_paint(window);
        return 0;
    }
    RECT const update = w->update;
    bool const erase = w->update_erase;
    // Cleared before the erase message is sent, so whatever its handler invalidates is kept for
    // the next paint.
    w->update = {};
    w->update_erase = false;
    *paint = PAINTSTRUCT{};
    paint->hdc = make_dc(*w, false, &update);
    paint->rcPaint = update;
    handed_out().insert(paint->hdc);
    // A nonzero answer means the handler erased the background, so fErase then tells the caller
    // that nothing is left to erase.
    if (erase && !rect_empty(update))
        paint->fErase = send(window, WM_ERASEBKGND, paint->hdc, 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    // Runs the caret step even when the paint is null or its context is not on record, so the hide
    // count is still given back.
    if (paint && handed_out().erase(paint->hdc))
        DeleteDC(paint->hdc);
    caret_show_after_paint(window);
    mark_screen_changed();
    return TRUE;
}

HDC GetDC(HWND window)
{
    HDC dc = 0;
    if (window == 0 || window == GetDesktopWindow()) {
        dc = platform::gdi::CreateScreenDC({0, 0});
    } else {
        Window* w = find(window);
        if (!w)
            return 0;
        dc = make_dc(*w, false, nullptr);
    }
    if (dc)
        handed_out().insert(dc);
    return dc;
}

// An unknown window falls back to the whole screen here, whereas GetDC returns 0 for one.
HDC GetWindowDC(HWND window)
{
    Window* w = find(window);
    if (!w)
        return GetDC(0);
    HDC dc = make_dc(*w, true, nullptr);
    if (dc)
        handed_out().insert(dc);
    return dc;
}

// The window argument is ignored; the set of handed-out contexts decides. Releasing the same one
// twice returns 0 the second time.
int ReleaseDC(HWND, HDC dc)
{
    if (!handed_out().erase(dc))
        return 0;
    DeleteDC(dc);
    mark_screen_changed();
    return 1;
}

BOOL CreateCaret(HWND window, HBITMAP, int width, int height)
{
    if (!find(window))
        return FALSE;
    // The old caret goes first, while its position and size are still there to erase it by.
    DestroyCaret();
    auto& c = state().caret;
    c.window = window;
    c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    // A new caret starts hidden and appears only after ShowCaret brings this count to zero.
    c.hide_count = 1;
    c.drawn = false;
    c.phase_start = now();
    return TRUE;
}

BOOL DestroyCaret()
{
    auto& c = state().caret;
    if (!c.window)
        return FALSE;
    if (c.drawn)
        invert_caret();
    c = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    auto& c = state().caret;
    if (!c.window)
        return FALSE;
    bool const was_drawn = c.drawn;
    // Erase at the old position before it is overwritten. The restarted phase then makes
    // caret_tick draw the caret at once in the new place.
    if (was_drawn)
        invert_caret();
    c.pos = {x, y};
    c.phase_start = now();
    if (c.hide_count == 0)
        caret_tick();
    return TRUE;
}

BOOL GetCaretPos(POINT* point)
{
    auto& c = state().caret;
    if (!c.window || !point)
        return FALSE;
    *point = c.pos;
    return TRUE;
}

// Hides nest: after CreateCaret and one HideCaret the count is 2, and only the second ShowCaret
// makes the caret visible. The count stops at zero, so extra calls store nothing up. Window 0
// stands for whichever window has the caret.
BOOL ShowCaret(HWND window)
{
    auto& c = state().caret;
    if (!c.window || (window && window != c.window))
        return FALSE;
    if (c.hide_count > 0 && --c.hide_count == 0) {
        c.phase_start = now();
        caret_tick();
    }
    return TRUE;
}

BOOL HideCaret(HWND window)
{
    auto& c = state().caret;
    if (!c.window || (window && window != c.window))
        return FALSE;
    if (c.hide_count == 0 && c.drawn)
        invert_caret();
    ++c.hide_count;
    return TRUE;
}

UINT GetCaretBlinkTime() { return state().caret_blink; }
void SetCaretBlinkTime(UINT ms) { state().caret_blink = ms > 0 ? ms : 1; }

namespace platform::wm {
// Setting a null painter brings back the blank bar in draw_frame.
void SetMenuBarPainter(MenuBarPainter painter) { state().menu_bar_painter = painter; }
void SetMenuTracker(MenuTracker tracker) { state().menu_tracker = tracker; }
void AddDestroyObserver(DestroyObserver observer)
{
    if (observer)
        state().destroy_observers.push_back(observer);
}
} // namespace platform::wm
