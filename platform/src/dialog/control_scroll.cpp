// The scroll-bar control and the scroll-bar calls. The control reports to its parent
// and never moves its own thumb: the position changes only through SetScrollPos. While
// the thumb is dragged a tracking thumb follows the pointer; it goes back to the stored
// position when the drag ends unless the owner sets a new one.
#include "dialog/controls_internal.h"

#include <algorithm>

namespace platform::dialog::detail {

namespace {

// None also covers a press on the shaft of a bar that has no thumb, so such a press is ignored.
enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// Lives from WM_NCCREATE to WM_NCDESTROY. A report to the parent can end that life, so code that
// needs the state after a report looks it up again.
struct ScrollState {
    ScrollInfo info;
    Part pressed = Part::None;
    // False until the first timer tick, which swaps the long first delay for the short repeat
    // interval.
    bool repeating = false;
    int grab_offset = 0;  // pointer to thumb start, along the bar
    int track_pos = 0;    // the position the dragged thumb stands for
    // Kept apart from info.position, so dragging changes only what is drawn until the owner stores
    // a new position.
    int track_pixel = -1; // the dragged thumb's start, -1 when not dragging
};

StateTable<ScrollState>& bars()
{
    static StateTable<ScrollState> table;
    return table;
}

// Records for bars that have no control behind them, keyed by window and SB_HORZ or SB_VERT.
// target() creates them on demand.
std::map<std::pair<HWND, int>, ScrollInfo>& window_bars()
{
    static std::map<std::pair<HWND, int>, ScrollInfo> table;
    return table;
}

// Maps a window to the vertical bar control it keeps. An entry can outlive the bar, so the reader
// checks the handle with IsWindow.
std::map<HWND, HWND>& own_bars()
{
    static std::map<HWND, HWND> table;
    return table;
}

constexpr UINT kRepeatTimer = 1;

// SBS_HORZ is zero, so a missing SBS_VERT bit means a horizontal bar.
bool vertical(HWND window) { return GetWindowLong(window, GWL_STYLE) & SBS_VERT; }

struct Geometry {
    int length = 0;    // along the bar
    int thickness = 0; // across
    int arrow = 0;
    int shaft_start = 0;
    int shaft_end = 0;
    int thumb = 0; // thumb length, 0 when there is none
};

// Worked out from the client area on each call, so a resize needs no bookkeeping. A bar 100 long
// and 16 thick gets arrows of 16, a shaft from 16 to 84 and a thumb of 16.
Geometry geometry(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    Geometry g;
    bool const v = vertical(window);
    g.length = v ? client.bottom : client.right;
    g.thickness = v ? client.right : client.bottom;
    // Arrows are square until the bar is too short for two of them, then they share its length. A
    // bar 20 long and 16 thick has two arrows of 10 and no shaft, so the thumb length becomes 0.
    g.arrow = std::min(g.thickness, g.length / 2);
    g.shaft_start = g.arrow;
    g.shaft_end = g.length - g.arrow;
    g.thumb = std::min(g.thickness, std::max(0, g.shaft_end - g.shaft_start));
    return g;
}

// An empty or reversed range, such as 0 to 0, hides the thumb and turns off paging, while the
// arrows still answer presses.
bool has_thumb(HWND window, ScrollState const& st)
{
    return !st.info.disabled && IsWindowEnabled(window) && st.info.maximum > st.info.minimum &&
           geometry(window).thumb > 0 && geometry(window).shaft_end - geometry(window).shaft_start > 0;
}

// Maps a position to the thumb's start pixel, rounding down. With a shaft of 16 to 84 and a thumb
// of 16 the room is 52, so position 50 in 0 to 100 lands at 16 + 50 * 52 / 100 = 42. The product
// is taken in 64 bits because a wide range could overflow an int.
int thumb_pixel(Geometry const& g, ScrollInfo const& info, int position)
{
    int const room = g.shaft_end - g.shaft_start - g.thumb;
    int const range = info.maximum - info.minimum;
    if (range <= 0 || room <= 0)
        return g.shaft_start;
    return g.shaft_start + static_cast<int>(static_cast<long long>(position - info.minimum) * room / range);
}

// The reverse of thumb_pixel, for dragging. A pixel outside the thumb's travel is clamped to its
// ends, so the result stays within the range.
int position_at(Geometry const& g, ScrollInfo const& info, int pixel)
{
    int const room = g.shaft_end - g.shaft_start - g.thumb;
    int const range = info.maximum - info.minimum;
    if (room <= 0 || range <= 0)
        return info.minimum;
    int const along = std::clamp(pixel - g.shaft_start, 0, room);
    // Adding half the room rounds to the nearest position. With a room of 52 and a range of 0 to
    // 100, pixel 42 is 26 along, and (2600 + 26) / 52 gives 50.
    return info.minimum + static_cast<int>((static_cast<long long>(along) * range + room / 2) / room);
}

// Turns a span along the bar into a rectangle across its full thickness, so callers need not care
// about the orientation.
RECT part_rect(HWND window, int from, int to)
{
    Geometry const g = geometry(window);
    return vertical(window) ? RECT{0, from, g.thickness, to} : RECT{from, 0, to, g.thickness};
}

void draw_arrow(HDC dc, RECT r, bool up_or_left, bool is_vertical, bool enabled)
{
    fill_color(dc, r, COLOR_BTNFACE);
    FrameRect(dc, &r, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
    RECT inner = r;
    InflateRect(&inner, -1, -1);
    edge(dc, inner, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    HBRUSH const brush = static_cast<HBRUSH>((enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT) + 1);
    int const cx = (r.left + r.right) / 2;
    int const cy = (r.top + r.bottom) / 2;
    // Four one-pixel lines make the triangle. Pointing up or left they are 1, 3, 5 and 7 pixels
    // long; pointing the other way the order is reversed.
    for (int i = 0; i < 4; ++i) {
        int const half = up_or_left ? i : 3 - i;
        RECT line = is_vertical ? RECT{cx - half, cy - 2 + i, cx + half + 1, cy - 1 + i}
                                : RECT{cx - 2 + i, cy - half, cx - 1 + i, cy + half + 1};
        FillRect(dc, &line, brush);
    }
}

void paint(HWND window, HDC dc)
{
    ScrollState* st = bars().get(window);
    if (!st)
        return;
    Geometry const g = geometry(window);
    bool const v = vertical(window);
    bool const enabled = !st->info.disabled && IsWindowEnabled(window);
    RECT client{};
    GetClientRect(window, &client);
    // The parent is asked first, so a dialog can choose the shaft's colour.
    HBRUSH const shaft = control_colors(window, dc, CTLCOLOR_SCROLLBAR);
    RECT s = part_rect(window, g.shaft_start, g.shaft_end);
    FillRect(dc, &s, shaft);
    if (v) {
        fill_color(dc, RECT{0, s.top, 1, s.bottom}, COLOR_WINDOWFRAME);
        fill_color(dc, RECT{g.thickness - 1, s.top, g.thickness, s.bottom}, COLOR_WINDOWFRAME);
    } else {
        fill_color(dc, RECT{s.left, 0, s.right, 1}, COLOR_WINDOWFRAME);
        fill_color(dc, RECT{s.left, g.thickness - 1, s.right, g.thickness}, COLOR_WINDOWFRAME);
    }
    // Darkens the shaft between the thumb and the pressed end while paging. This comes before the
    // thumb is drawn, and the rectangle shrinks by one pixel across the bar so that the frame
    // lines are not inverted.
    if (st->pressed == Part::PageUp || st->pressed == Part::PageDown) {
        int const t = thumb_pixel(g, st->info, st->info.position);
        RECT dark = st->pressed == Part::PageUp ? part_rect(window, g.shaft_start, t)
                                                : part_rect(window, t + g.thumb, g.shaft_end);
        InflateRect(&dark, v ? -1 : 0, v ? 0 : -1);
        InvertRect(dc, &dark);
    }
    draw_arrow(dc, part_rect(window, 0, g.arrow), true, v, enabled);
    draw_arrow(dc, part_rect(window, g.length - g.arrow, g.length), false, v, enabled);
    if (has_thumb(window, *st)) {
        // During a drag the tracked pixel wins over the stored position, so a repaint caused by
        // the owner does not make the thumb jump back.
        int const t = st->track_pixel >= 0 ? st->track_pixel : thumb_pixel(g, st->info, st->info.position);
        RECT thumb = part_rect(window, t, t + g.thumb);
        fill_color(dc, thumb, COLOR_BTNFACE);
        FrameRect(dc, &thumb, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
        InflateRect(&thumb, -1, -1);
        edge(dc, thumb, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    }
}

// Sent, not posted, so the parent's handler runs before this returns and may call SetScrollPos or
// destroy the bar. The position takes the low word and the control's handle the high word, so only
// 16 bits of the position arrive.
void report(HWND window, WPARAM code, int position)
{
    HWND const parent = GetParent(window);
    if (!parent)
        return;
    UINT const message = vertical(window) ? WM_VSCROLL : WM_HSCROLL;
    SendMessage(parent, message, code, MAKELONG(static_cast<WORD>(position), window));
}

// The arrows are tested first, because they work even without a thumb. Spans are half open: with a
// thumb from 42 to 58, pixel 41 pages up, 42 is the thumb and 58 pages down.
Part part_at(HWND window, ScrollState const& st, int along)
{
    Geometry const g = geometry(window);
    if (along < g.arrow)
        return Part::LineUp;
    if (along >= g.length - g.arrow)
        return Part::LineDown;
    if (!has_thumb(window, st))
        return Part::None;
    int const t = thumb_pixel(g, st.info, st.info.position);
    if (along < t)
        return Part::PageUp;
    if (along >= t + g.thumb)
        return Part::PageDown;
    return Part::Thumb;
}

// Callers pass only the arrow and page parts. A thumb press is reported by the drag code with its
// own codes and a position.
WPARAM code_of(Part part)
{
    switch (part) {
    case Part::LineUp:
        return SB_LINEUP;
    case Part::LineDown:
        return SB_LINEDOWN;
    case Part::PageUp:
        return SB_PAGEUP;
    case Part::PageDown:
        return SB_PAGEDOWN;
    default:
        return SB_ENDSCROLL;
    }
}

int along_of(HWND window, LPARAM lParam)
{
    // Sign extension matters while the mouse is captured: a pointer left of or above the bar gives
    // negative coordinates, and 0xFFF6 must read as -10, not 65526.
    int const x = static_cast<std::int16_t>(LOWORD(lParam));
    int const y = static_cast<std::int16_t>(HIWORD(lParam));
    return vertical(window) ? y : x;
}

// Paints at once instead of waiting for an idle queue, so the pressed part and the dragged thumb
// keep up with the mouse.
void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

} // namespace

// The pointer leads into the control's own state, so it must not be kept past the bar's
// destruction. Null means the window is not a live scroll-bar control.
ScrollInfo* scroll_info(HWND scroll_bar)
{
    ScrollState* st = bars().get(scroll_bar);
    return st ? &st->info : nullptr;
}

void redraw_scroll_bar(HWND scroll_bar)
{
    if (bars().get(scroll_bar))
        repaint(scroll_bar);
}

HWND own_vertical_bar(HWND window)
{
    auto it = own_bars().find(window);
    return it == own_bars().end() || !IsWindow(it->second) ? 0 : it->second;
}

// Passing no bar removes the link, after which the window's SB_VERT calls use its plain record.
void set_own_vertical_bar(HWND window, HWND bar)
{
    if (bar)
        own_bars()[window] = bar;
    else
        own_bars().erase(window);
}

LRESULT scrollbar_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        // The state has to exist before any later message, since the other cases look it up and do
        // nothing without it.
        bars().make(window);
        return DefWindowProc(window, message, wParam, lParam);
    case WM_NCDESTROY:
        bars().drop(window);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog code to leave the arrow keys to the bar instead of moving the focus with
        // them.
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // Claims the background is erased. paint covers the whole client area with shaft and
        // arrows, so erasing first would only flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        paint(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ENABLE:
        // The arrow colour and the presence of the thumb both depend on whether the window is
        // enabled.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_MOUSEWHEEL: {
        // A notch scrolls by a line, as the arrow would: away from the user is up or left.
        ScrollState const* st = bars().get(window);
        if (!st || st->info.disabled)
            return 0;
        int const notches = static_cast<std::int16_t>(wParam) / WHEEL_DELTA;
        // Each report may destroy the bar, so the window is checked before every further line and
        // again before the end code.
        for (int i = 0; i < std::abs(notches) && IsWindow(window); ++i)
            report(window, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        if (notches != 0 && IsWindow(window))
            report(window, SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click.
    // Without this case it would be lost.
    case WM_LBUTTONDBLCLK: {
        ScrollState* st = bars().get(window);
        if (!st || st->info.disabled)
            return 0;
        int const along = along_of(window, lParam);
        Part const part = part_at(window, *st, along);
        if (part == Part::None)
            return 0;
        if (GetWindowLong(window, GWL_STYLE) & WS_TABSTOP)
            SetFocus(window);
        // With the capture held, moves and the release still arrive when the pointer leaves the
        // bar.
        SetCapture(window);
        st->pressed = part;
        if (part == Part::Thumb) {
            Geometry const g = geometry(window);
            int const t = thumb_pixel(g, st->info, st->info.position);
            // Keeps the thumb from jumping to the pointer. If it starts at 42 and is grabbed at
            // 47, the offset is 5, and a pointer at 60 puts its start at 55.
            st->grab_offset = along - t;
            st->track_pixel = t;
            st->track_pos = st->info.position;
            repaint(window);
            return 0;
        }
        repaint(window);
        report(window, code_of(part), 0);
        // The parent's handler may have destroyed the bar or let the button come up in a nested
        // message loop, so repeating starts only if the same part is still pressed.
        st = bars().get(window);
        if (st && st->pressed == part)
            SetTimer(window, kRepeatTimer, 350, nullptr);
        return 0;
    }
    case WM_TIMER: {
        ScrollState* st = bars().get(window);
        // Stops a timer that outlived its press. The thumb does not repeat; it follows the mouse
        // instead.
        if (!st || wParam != kRepeatTimer || st->pressed == Part::None || st->pressed == Part::Thumb) {
            KillTimer(window, kRepeatTimer);
            return 0;
        }
        if (!st->repeating) {
            st->repeating = true;
            // Setting a timer with the same id replaces the running one, so the interval drops
            // from 350 to 55 milliseconds.
            SetTimer(window, kRepeatTimer, 55, nullptr);
        }
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(window, &p);
        int const along = vertical(window) ? p.y : p.x;
        // Nothing is sent while the pointer is off the pressed part. Paging also stops by itself
        // once the owner has moved the thumb under the pointer.
        if (part_at(window, *st, along) == st->pressed)
            report(window, code_of(st->pressed), 0);
        return 0;
    }
    case WM_MOUSEMOVE: {
        ScrollState* st = bars().get(window);
        if (!st || st->pressed != Part::Thumb)
            return 0;
        Geometry const g = geometry(window);
        int const room_end = g.shaft_end - g.thumb;
        int const pixel = std::clamp(along_of(window, lParam) - st->grab_offset, g.shaft_start, room_end);
        int const pos = position_at(g, st->info, pixel);
        // Pixel and position are compared separately. On a long bar with a small range many pixels
        // share one position, so the thumb is redrawn without telling the parent again.
        bool const moved = pixel != st->track_pixel;
        st->track_pixel = pixel;
        if (moved)
            repaint(window);
        if (pos != st->track_pos) {
            // Stored before the report, since the state may be gone when the parent's handler
            // returns.
            st->track_pos = pos;
            report(window, SB_THUMBTRACK, pos);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        ScrollState* st = bars().get(window);
        if (!st || st->pressed == Part::None)
            return 0;
        Part const part = st->pressed;
        // The press is cleared before the capture is released and the parent told, so messages
        // handled meanwhile find an idle bar.
        st->pressed = Part::None;
        st->repeating = false;
        KillTimer(window, kRepeatTimer);
        if (GetCapture() == window)
            ReleaseCapture();
        // Copied out because the state may not survive the reports below.
        int const final_pos = st->track_pos;
        // From here the thumb is drawn at the stored position, so it returns there unless the
        // owner answers SB_THUMBPOSITION with SetScrollPos.
        st->track_pixel = -1;
        if (part == Part::Thumb)
            report(window, SB_THUMBPOSITION, final_pos);
        report(window, SB_ENDSCROLL, 0);
        if (IsWindow(window))
            repaint(window);
        return 0;
    }
    case WM_KEYDOWN: {
        ScrollState* st = bars().get(window);
        if (!st || st->info.disabled)
            return 0;
        // Either pair of arrow keys works whichever way the bar lies, and each key press is closed
        // with its own end code.
        WPARAM code;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            return 0;
        }
        report(window, code, 0);
        report(window, SB_ENDSCROLL, 0);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace platform::dialog::detail

using namespace platform::dialog::detail;

namespace {

// The record behind (window, bar): the control's own, the bar a control keeps, or a
// record kept for the window.
struct Target {
    ScrollInfo* info = nullptr;
    HWND control = 0; // to redraw
};

// Finds the record shared by all the calls below. An empty info means an invalid window, an
// unknown bar or a window that is no scroll bar, and the calls then do nothing or give zero.
Target target(HWND window, int bar)
{
    if (!IsWindow(window))
        return {};
    if (bar == SB_CTL)
        return {scroll_info(window), window};
    // A bar control kept by the window takes precedence over a plain record, so the values set
    // here are the ones that control draws.
    if (bar == SB_VERT)
        if (HWND own = own_vertical_bar(window))
            return {scroll_info(own), own};
    if (bar != SB_HORZ && bar != SB_VERT)
        return {};
    // Looking up a missing record creates it, even from a getter. There is no control to redraw,
    // and the address stays valid when the map grows.
    return {&window_bars()[{window, bar}], 0};
}

} // namespace

int SetScrollPos(HWND window, int bar, int position, BOOL redraw)
{
    Target const t = target(window, bar);
    if (!t.info)
        return 0;
    int const old = t.info->position;
    // std::clamp needs its bounds in order, and a range may be stored reversed, hence the min and
    // max. In a range of 0 to 100, a request for 130 stores 100.
    t.info->position = std::clamp(position, std::min(t.info->minimum, t.info->maximum), std::max(t.info->minimum, t.info->maximum));
    if (redraw && t.control && old != t.info->position)
        redraw_scroll_bar(t.control);
    return old;
}

int GetScrollPos(HWND window, int bar)
{
    Target const t = target(window, bar);
    return t.info ? t.info->position : 0;
}

void SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw)
{
    Target const t = target(window, bar);
    if (!t.info)
        return;
    t.info->minimum = minimum;
    t.info->maximum = maximum;
    // Keeps the position inside the new range. Narrowing 0 to 100 down to 0 to 50 moves a position
    // of 80 to 50, and the parent gets no message about it.
    t.info->position = std::clamp(t.info->position, std::min(minimum, maximum), std::max(minimum, maximum));
    if (redraw && t.control)
        redraw_scroll_bar(t.control);
}

void GetScrollRange(HWND window, int bar, int* minimum, int* maximum)
{
    Target const t = target(window, bar);
    // Either pointer may be null when the caller wants only one end. Without a record both ends
    // read as 0.
    if (minimum)
        *minimum = t.info ? t.info->minimum : 0;
    if (maximum)
        *maximum = t.info ? t.info->maximum : 0;
}

BOOL EnableScrollBar(HWND window, int bar, UINT arrows)
{
    Target const t = target(window, bar);
    if (!t.info)
        return FALSE;
    bool const disable = arrows == ESB_DISABLE_BOTH;
    // FALSE also means that the bar was already in the requested state, so TRUE tells the caller
    // that something changed.
    if (t.info->disabled == disable)
        return FALSE;
    t.info->disabled = disable;
    if (t.control)
        redraw_scroll_bar(t.control);
    return TRUE;
}
