/*
 * Runs a slider window whose thumb shows and sets the current position in the open sound.
 * Positions are pixels along the track: a press or drag changes SLIDERPOS and, with the whole
 * track open to the thumb, converts it to Doc.Scurpos, while MoveSliderToSample converts the
 * opposite way. While a plain PCM sound has a selection, the thumb is confined to the pixels from
 * sliderSelStart to sliderSelEnd. The thumb bitmap must be loaded before the window is created,
 * because its size is read at that moment.
 */
#include "controls/position_slider.h"

#include "controls/function_button.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/resource.h"

#include <algorithm>

std::int16_t SLIDERPOS = 0;
std::int16_t trackWidth = 0;
std::int16_t sliderSelStart = 0;
std::int16_t sliderSelEnd = 0;

namespace {

constexpr WORD kThumbBitmapId = 250;
// The track lies 6 pixels inside the client area; the thumb's x is its left edge.
constexpr int kInset = 6;

HBITMAP g_thumb = 0;
int g_thumb_width = 0;
int g_thumb_height = 0;
HWND g_slider = 0;

bool restricted_to_selection()
{
    return Doc.EDSamples != 0 && Doc.Sformat && IsPlainPcm(*Doc.Sformat);
}

struct Range {
    int low;
    int high;
    // std::clamp needs low <= high, so an inverted range collapses to its low end: with low 80 and
    // high 50 the result is 80 for any v.
    int clamp(int v) const { return std::clamp(v, low, std::max(low, high)); }
};

Range thumb_range(int track_width)
{
    if (restricted_to_selection())
        return {sliderSelStart, sliderSelEnd};
    return {0, track_width};
}

// UpdateWindow sends WM_PAINT straight to the window procedure. The loop in drag_thumb depends on
// this, since its message filter would never fetch a queued paint.
void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC const dc = BeginPaint(window, &ps);
    ControlColors const& c = ProgramColors;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, c.faceBrush);

    RECT track = client;
    InflateRect(&track, -kInset, -kInset);
    OutlineWithoutCorners(dc, c.frameBrush, track);
    // The outline above spans the full track, but the sunken channel covers just the part the
    // thumb may reach. Selection pixels count from the track's left end, hence the added inset.
    if (restricted_to_selection()) {
        track.left = sliderSelStart + kInset;
        track.right = sliderSelEnd + kInset;
    }
    InflateRect(&track, -1, -1);
    DrawSunkenFrame(dc, c, track);

    if (g_thumb) {
        if (HDC const source = CreateCompatibleDC(dc)) {
            if (HGDIOBJ const old = SelectObject(source, g_thumb)) {
                BitBlt(dc, SLIDERPOS, 0, g_thumb_width, g_thumb_height, source, 0, 0, SRCCOPY);
                // The bitmap must leave the DC before the DC goes, because DeleteObject fails on a
                // bitmap that is still selected.
                SelectObject(source, old);
            }
            DeleteDC(source);
        }
    }
    if (GetFocus() == window)
        FillBar(dc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), SLIDERPOS + 3, 3, 4, 10);
    EndPaint(window, &ps);
}

// The sign matters during capture: a pointer 5 pixels left of the window arrives as 0xFFFB and
// must read as -5, not 65531.
int pointer_x(LPARAM lParam) { return static_cast<std::int16_t>(LOWORD(lParam)); }

// Follows the pointer from where the thumb was until the left button comes up, taking
// only mouse messages from the queue.
void drag_thumb(HWND window, int press_x, Range range)
{
    // Capture keeps moves and the button release coming when the pointer leaves the window.
    SetCapture(window);
    int previous = press_x - kInset;
    MSG msg;
    while (GetMessage(&msg, 0, WM_MOUSEFIRST, WM_MOUSELAST)) {
        if (msg.message != WM_MOUSEMOVE && msg.message != WM_LBUTTONUP)
            continue;
        // The pointer is clamped as well as the thumb, so overshoot does not add up. With a range
        // of 0 to 200, moving from x = 300 back to 250 gives 200 both times and the thumb stays
        // put.
        int const p = range.clamp(pointer_x(msg.lParam) - kInset);
        if (p != previous) {
            // Moving by the difference keeps the grabbed spot under the pointer: a thumb at 40
            // pressed at x = 50 and dragged to x = 60 goes to 50.
            SLIDERPOS = static_cast<std::int16_t>(range.clamp(SLIDERPOS + p - previous));
            repaint(window);
        }
        previous = p;
        if (msg.message == WM_LBUTTONUP)
            break;
    }
    ReleaseCapture();
}

void press(HWND window, LPARAM lParam)
{
    if (Doc.Snvalid == 0)
        return;
    SetFocus(window);
    RECT client;
    GetClientRect(window, &client);
    int const width = client.right - client.left - 2 * kInset;
    Range const range = thumb_range(width);
    int const x = pointer_x(lParam);
    RECT const thumb{SLIDERPOS, client.top + kInset, SLIDERPOS + 12, client.bottom - kInset};
    POINT const p{x, static_cast<std::int16_t>(HIWORD(lParam))};
    if (PtInRect(&thumb, p)) {
        drag_thumb(window, x, range);
    } else {
        // A press beside the thumb centres its 12-pixel hit area on the pointer: x = 106 gives
        // 100, so the area runs from 100 to 112.
        SLIDERPOS = static_cast<std::int16_t>(range.clamp(x - kInset));
        repaint(window);
    }
    // Runs once, after the drag has ended. With a track of 400 pixels and 8000 samples, pixel 100
    // becomes sample 2000. Under a selection Scurpos keeps its value.
    if (!restricted_to_selection())
        Doc.Scurpos = MulDiv32(SLIDERPOS, Doc.Snvalid, width);
}

} // namespace

BOOL LoadSliderThumb(HINSTANCE instance)
{
    FreeSliderThumb();
    g_thumb = LoadBitmap(instance, MAKEINTRESOURCE(kThumbBitmapId));
    return g_thumb != 0;
}

void FreeSliderThumb()
{
    if (g_thumb)
        DeleteObject(g_thumb);
    g_thumb = 0;
}

HWND PositionSliderWindow() { return IsWindow(g_slider) ? g_slider : 0; }

int SliderTrackWidth()
{
    RECT client;
    if (!GetClientRect(PositionSliderWindow(), &client))
        return 0;
    return client.right - client.left - 2 * kInset;
}

void SetSliderPosition(int pixel)
{
    SLIDERPOS = static_cast<std::int16_t>(pixel);
    if (HWND const slider = PositionSliderWindow())
        repaint(slider);
}

LRESULT SBWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        BITMAP info{};
        if (g_thumb && GetObject(g_thumb, sizeof info, &info)) {
            g_thumb_width = info.bmWidth;
            g_thumb_height = info.bmHeight;
        }
        g_slider = window;
        return 1;
    }
    case WM_DESTROY:
        // Destroying another window of this class must not clear the handle of the one created
        // last.
        if (g_slider == window)
            g_slider = 0;
        break;
    case WM_ERASEBKGND:
        // Reports the background as done, since paint fills the whole client area itself; erasing
        // first would only flicker.
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The black bar on the thumb depends on the focus, so gaining or losing it needs a
        // repaint.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_CHAR:
        if (wParam == VK_TAB)
            Shell().cycle_focus(window);
        return 0;
    case WM_LBUTTONDOWN:
        press(window, lParam);
        return 0;
    case WM_MOUSEWHEEL:
        return 0; // the position is set with the mouse only, never by the wheel
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

ATOM RegisterPositionSliderClass(HINSTANCE instance)
{
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SBWNDPROC;
    wc.cbWndExtra = 2;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "SScrollBar";
    return RegisterClass(&wc);
}

void MoveSliderToSample(LONG position)
{
    // Uses the shared trackWidth, which must match the window's current track. Sample 2000 of 8000
    // on 400 pixels gives 100; an empty sound gives 0, which also avoids dividing by zero.
    SetSliderPosition(Doc.Snvalid > 0 ? MulDiv32(position, trackWidth, Doc.Snvalid) : 0);
}
