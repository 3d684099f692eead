// The library's slider: a track with a bitmap thumb, horizontal or vertical, with its
// own record per window, keyboard control and a 0 to 255 scale.

#include "vtxctl/vtxctl.h"

#include "library.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdint>

namespace {

// Implements a slider whose state lives in a locally allocated record, reached through the
// window's extra word and locked while a message is handled. WM_CREATE fits the window to the
// thumb, WM_SIZE derives the travel in pixels, and keys, dragging and SETPOS then move one pixel
// position. The parent hears that position as a value from 0 to 255 after keys and drags, but not
// after SETPOS. Painting reads the same record, so a new position is stored before repaint() or
// notify() is called.
struct SliderRecord {
    std::int16_t halfThumb;   // half the thumb's length along the slider
    std::int16_t tracking;    // 1 while the thumb is dragged
    std::int16_t lastPointer; // pointer along the slider at the last drag step - halfThumb
    std::int16_t range;       // travel of the thumb in pixels
    std::int16_t position;    // the thumb's left or top edge, 0 .. range
    std::int16_t vertical;
};

// The record of a slider window; unlock with unlock().
SliderRecord* lock(HWND window)
{
    HLOCAL const block = GetWindowWord(window, 0);
    return block ? static_cast<SliderRecord*>(LocalLock(block)) : nullptr;
}
void unlock(HWND window) { LocalUnlock(GetWindowWord(window, 0)); }

void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

// The value of the thumb: left and bottom 0, right and top 255.
LONG value_of(SliderRecord const& s)
{
    // A window no longer than its thumb has no travel; returning 0 here avoids a division by zero.
    if (s.range <= 0)
        return 0;
    LONG const travelled = s.vertical ? s.range - s.position : s.position;
    return 255 * travelled / s.range;
}

void notify(HWND window, SliderRecord const& s)
{
    SendMessage(GetParent(window), vtx::State().slider_message, static_cast<WPARAM>(window),
                MAKELONG(static_cast<WORD>(value_of(s)), 0));
}

std::int16_t clamp_position(SliderRecord const& s, int position)
{
    return static_cast<std::int16_t>(std::clamp(position, 0, std::max<int>(s.range, 0)));
}

void paint(HWND window, SliderRecord const& s)
{
    PAINTSTRUCT ps;
    HDC const window_dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    int const width = client.right, height = client.bottom;
    vtx::Library const& lib = vtx::State();
    ControlColors const& c = lib.colors;
    // The picture is built in a memory bitmap and copied in one go, so half-drawn states do not
    // show. If the DC or the bitmap cannot be had, nothing is drawn, but EndPaint still runs.
    HDC const dc = CreateCompatibleDC(window_dc);
    HBITMAP const bitmap = dc ? CreateCompatibleBitmap(window_dc, width, height) : 0;
    HGDIOBJ const old = bitmap ? SelectObject(dc, bitmap) : 0;
    if (old) {
        FillRect(dc, &client, c.faceBrush);
        RECT track;
        if (s.vertical)
            track = {width / 2 - 3, s.halfThumb, width / 2 - 3 + 6, height - s.halfThumb};
        else
            track = {s.halfThumb, height / 2 - 3, width - s.halfThumb, height / 2 - 3 + 6};
        if (s.vertical) {
            // Places five pairs of marks, each in the middle of a fifth of the travel: range 100
            // and a half thumb of 4 put them at 14, 34, 54, 74 and 94.
            int const step = s.range / 5;
            for (int k = 0; k < 5; ++k) {
                int const y = track.top + step / 2 + k * step;
                for (int x : {track.left - 8, track.left + 8}) {
                    FillBar(dc, c.frameBrush, x, y, 6, 1);
                    FillBar(dc, c.highlightBrush, x, y + 1, 6, 1);
                }
            }
        }
        OutlineWithoutCorners(dc, c.frameBrush, track);
        InflateRect(&track, -1, -1);
        DrawSunkenFrame(dc, c, track);

        HBITMAP const thumb = s.vertical ? lib.vertical_thumb : lib.horizontal_thumb;
        BITMAP info{};
        if (thumb && GetObject(thumb, sizeof info, &info)) {
            if (HDC const source = CreateCompatibleDC(dc)) {
                HGDIOBJ const previous = SelectObject(source, thumb);
                int const x = s.vertical ? 0 : s.position, y = s.vertical ? s.position : 0;
                BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
                SelectObject(source, previous);
                DeleteDC(source);
            }
            if (GetFocus() == window) {
                auto const black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
                if (s.vertical)
                    FillBar(dc, black, 3, s.position + 3, info.bmWidth - 6, 2);
                else
                    FillBar(dc, black, s.position + 3, 3, 2, info.bmHeight - 6);
            }
        }
        BitBlt(window_dc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        SelectObject(dc, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    EndPaint(window, &ps);
}

// Fits the creation rectangle to the thumb: a vertical slider takes the width of its
// thumb, a horizontal one its height, changed by the same amount on both sides.
void fit_to_thumb(HWND window, SliderRecord& s, CREATESTRUCT const& cs)
{
    vtx::Library const& lib = vtx::State();
    HBITMAP const thumb = s.vertical ? lib.vertical_thumb : lib.horizontal_thumb;
    BITMAP info{};
    if (thumb)
        GetObject(thumb, sizeof info, &info);
    int x = cs.x, y = cs.y, cx = cs.cx, cy = cs.cy;
    if (s.vertical) {
        int const change = (info.bmWidth - cx) / 2;
        x -= change;
        cx += 2 * change;
        s.halfThumb = static_cast<std::int16_t>(info.bmHeight / 2);
    } else {
        // A thumb 16 high in a window 30 high gives a change of -7: y moves down by 7 and the
        // height becomes 16. An odd difference leaves one pixel over, so a height of 29 becomes
        // 17.
        int const change = (info.bmHeight - cy) / 2;
        y -= change;
        cy += 2 * change;
        s.halfThumb = static_cast<std::int16_t>(info.bmWidth / 2);
    }
    // halfThumb is set before this call because the move can bring a nested WM_SIZE, which
    // computes the range from it.
    MoveWindow(window, x, y, cx, cy, FALSE);
}

void key_down(HWND window, SliderRecord& s, WPARAM key)
{
    // Positions count from the top or left, so Page Up and Up raise a vertical slider's value but
    // lower a horizontal one's. Range 100 gives a page of 16 and a step of 5.
    int const page = s.range / 6;
    int const step = page / 3;
    int position = s.position;
    switch (key) {
    case VK_PRIOR:
        position -= page;
        break;
    case VK_NEXT:
        position += page;
        break;
    case VK_END:
        position = 0;
        break;
    case VK_HOME:
        position = s.range;
        break;
    case VK_LEFT:
    case VK_UP:
        position -= step;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        position += step;
        break;
    default:
        return;
    }
    s.position = clamp_position(s, position);
    repaint(window);
    notify(window, s);
}

int along(SliderRecord const& s, LPARAM lParam)
{
    // The cast keeps the sign: while the mouse is captured, a pointer left of or above the window
    // has negative coordinates.
    return static_cast<std::int16_t>(s.vertical ? HIWORD(lParam) : LOWORD(lParam));
}

void button_down(HWND window, SliderRecord& s, LPARAM lParam)
{
    RECT client;
    GetClientRect(window, &client);
    RECT hit = client;
    if (s.vertical) {
        hit.top = s.position;
        hit.bottom = s.position + 2 * s.halfThumb;
    } else {
        hit.left = s.position;
        hit.right = s.position + 2 * s.halfThumb;
    }
    POINT const p{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
    if (!PtInRect(&hit, p))
        return;
    s.lastPointer = static_cast<std::int16_t>(along(s, lParam) - s.halfThumb);
    // Capture keeps the moves and the release coming when the pointer leaves the window, so a drag
    // can run past the end.
    SetCapture(window);
    s.tracking = 1;
    repaint(window);
    SetFocus(window);
}

void mouse_move(HWND window, SliderRecord& s, LPARAM lParam)
{
    if (!s.tracking)
        return;
    std::int16_t const p = clamp_position(s, along(s, lParam) - s.halfThumb);
    if (p != s.lastPointer) {
        // Moves by the difference from the last pointer, so the thumb does not jump to centre
        // itself under the mouse. With half thumb 4, range 100, position 20 and last pointer 18, a
        // pointer at 300 gives p = 100 and 20 + 100 - 18 = 102, cut to 100.
        s.position = clamp_position(s, s.position + p - s.lastPointer);
        notify(window, s);
        repaint(window);
    }
    s.lastPointer = p;
}

} // namespace

extern "C" LRESULT SLIDERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        HLOCAL const block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(SliderRecord));
        if (!block)
            return 0; // no record, no window
        SetWindowWord(window, 0, block);
        return 1;
    }
    SliderRecord* s = lock(window);
    if (!s)
        return DefWindowProc(window, message, wParam, lParam);
    LRESULT result = 0;
    switch (message) {
    case WM_CREATE: {
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        s->vertical = static_cast<std::int16_t>(cs->style & VTX_VERTICAL);
        fit_to_thumb(window, *s, *cs);
        result = 1;
        break;
    }
    case WM_SIZE: {
        int const length = s->vertical ? HIWORD(lParam) : LOWORD(lParam);
        // Length 109 and a half thumb of 4 give a range of 100. Each WM_SIZE also puts the thumb
        // back to the value 0, at the bottom or left end.
        s->range = static_cast<std::int16_t>(std::max(0, length - 2 * s->halfThumb - 1));
        s->position = s->vertical ? s->range : 0;
        break;
    }
    case WM_ERASEBKGND:
        result = 1;
        break;
    // paint() asks GetFocus whether to draw the black bar on the thumb, so gaining and losing the
    // focus both need a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        repaint(window);
        break;
    case WM_PAINT:
        paint(window, *s);
        break;
    case WM_KEYDOWN:
        key_down(window, *s, wParam);
        break;
    case WM_LBUTTONDOWN:
        button_down(window, *s, lParam);
        break;
    case WM_MOUSEMOVE:
        mouse_move(window, *s, lParam);
        break;
    case WM_LBUTTONUP:
        if (s->tracking) {
            ReleaseCapture();
            // Reports the final value even when the pointer did not move, so a plain press and
            // release on the thumb also sends a message.
            notify(window, *s);
            repaint(window);
            s->tracking = 0;
        }
        break;
    case SETPOS: {
        // The cut to 255 is made on the unsigned value, before the conversion to LONG, so a huge
        // wParam cannot turn negative.
        LONG const value = std::min<WPARAM>(wParam, 255);
        LONG position = s->range * value / 255;
        if (s->vertical)
            position = s->range - position;
        if (position != s->position) {
            s->position = static_cast<std::int16_t>(position);
            repaint(window);
        }
        break;
    }
    case WM_DESTROY: {
        // The unlock and the free both read the handle from the window word, so the word is
        // cleared last.
        unlock(window);
        LocalFree(GetWindowWord(window, 0));
        SetWindowWord(window, 0, 0);
        return 0;
    }
    default:
        unlock(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    unlock(window);
    return result;
}
