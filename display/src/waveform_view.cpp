/*
 * Draws the sound as a waveform and turns mouse, wheel and scroll bar input into changes of the
 * selection, pan and zoom. The visible part is held as a stretch of the track, oframeLeft to
 * oframeRight, and painting derives the sample range DISPStart and DISPSamples from it. Input
 * changes that stretch or the selection in Doc, then forces a repaint, which also recomputes the
 * selection's pixel edges and the scroll bar states. ComputeZoomWidths has to fill ZoomWidths
 * before ApplyZoom can use it, and SetViewWindows supplies the window handles.
 */
#include "display/waveform_view.h"

#include "controls/function_button.h"
#include "controls/position_slider.h"
#include "controls/status_line.h"
#include "core/document.h"
#include "display/wave_summary.h"
#include "edit/undo.h"
#include "engine/engine.h"
#include "platform/dialog.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The visible stretch in track units, within 0 to trackWidth. At full zoom out it is 0 to
// trackWidth.
std::int16_t oframeLeft = 0;
std::int16_t oframeRight = 0;
std::int16_t ViewWidth = 0;
std::int16_t ZoomIndex = 0;
std::int16_t ZoomMax = 0;
// Visible widths in track units by zoom level: entry 0 is the whole track, and higher indexes show
// less of it.
std::int16_t ZoomWidths[kMaxZoomLevels + 2] = {};
// Derived from oframeLeft and oframeRight by UpdateDisplayRange. Both are 0 when there is nothing
// to show.
LONG DISPStart = 0;
LONG DISPSamples = 0;
// Pixel edges of the visible part of the selection, recomputed by RenderWave. They are equal when
// no selected part is in view.
std::int16_t SelStartX = 0;
std::int16_t SelEndX = 0;
bool bDragging = false;
// While set, ScrollView leaves the redraw to EDITTIMERPROC.
bool bAutoScroll = false;
// While set, WM_SIZE resizes the bitmap but leaves ViewWidth alone.
bool bLayoutInProgress = false;
ViewScrollBar PanBar;
ViewScrollBar ZoomBar;

namespace {

// The dark blue the selection is inverted to.
constexpr COLORREF kSelectionColor = RGB(0, 0, 128);

ViewWindows g_windows;
ScrollBarUpdater g_updater = nullptr;

// The drag.
std::int16_t AnchorX = 0;
// Kept up to date even outside the view, because EDITTIMERPROC picks the scroll direction from it.
int g_last_pointer_x = 0;
// Auto-scroll: the anchor's distance in samples from the edge the view scrolls away from,
// the selection's fixed end (leftward scrolling), and the edge when scrolling began.
LONG g_scroll_distance = 0;
LONG g_scroll_fixed_end = 0;
std::int16_t g_scroll_edge = 0;

// The off-screen block of a view: a memory context and the monochrome bitmap selected
// into it, kept in a local block whose handle is the window's word 0.
struct OffScreen {
    HDC dc;
    HBITMAP bitmap;
};

bool sound_is_plain_pcm() { return Doc.Sformat && IsPlainPcm(*Doc.Sformat); }

// Returns null when the window has no block. After a non-null result the caller must call
// unlock_offscreen.
OffScreen* lock_offscreen(HWND window)
{
    HLOCAL const block = GetWindowWord(window, 0);
    return block ? static_cast<OffScreen*>(LocalLock(block)) : nullptr;
}

void unlock_offscreen(HWND window) { LocalUnlock(GetWindowWord(window, 0)); }

// Replaces the bitmap at each size change and creates the context on first use. If either cannot
// be created, the previous bitmap stays selected.
void make_offscreen(HWND window, int width, int height)
{
    OffScreen* off = lock_offscreen(window);
    if (!off)
        return;
    if (!off->dc)
        off->dc = CreateCompatibleDC(0);
    // A window can report a size of 0, so each side is raised to at least one pixel.
    HBITMAP const bitmap = CreateBitmap(std::max(width, 1), std::max(height, 1), 1, 1, nullptr);
    if (off->dc && bitmap) {
        // The new bitmap is selected first, because GDI does not delete a bitmap that is still
        // selected into a context.
        SelectObject(off->dc, bitmap);
        if (off->bitmap)
            DeleteObject(off->bitmap);
        off->bitmap = bitmap;
    } else if (bitmap) {
        DeleteObject(bitmap);
    }
    unlock_offscreen(window);
}

void free_offscreen(HWND window)
{
    HLOCAL const block = GetWindowWord(window, 0);
    if (!block)
        return;
    if (auto* off = static_cast<OffScreen*>(LocalLock(block))) {
        if (off->dc)
            DeleteDC(off->dc); // the bitmap stays alive and is free to go afterwards
        if (off->bitmap)
            DeleteObject(off->bitmap);
        LocalUnlock(block);
    }
    LocalFree(block);
    // With the word cleared, a later lock_offscreen returns null instead of using the freed block.
    SetWindowWord(window, 0, 0);
}

// A disabled bar keeps its last position, and the updater is given that kept value rather than the
// argument.
void update_bar(ViewScrollBar& state, HWND bar, bool enabled, int position)
{
    state.enabled = enabled;
    if (enabled)
        state.position = position;
    if (g_updater)
        g_updater(bar, enabled, state.position);
}

void fill_black(HDC dc, int x, int y, int width, int height) { PatBlt(dc, x, y, width, height, BLACKNESS); }

// Draws the wave in black on white, leaving the selection colours to PaintView. It also sets the
// slider marks, the display range and SelStartX and SelEndX, so it has to run before anything that
// reads them. With no valid sound it leaves just the middle line and an empty selection.
void RenderWave(HDC dc, int width, int height)
{
    sliderSelStart = sliderSelEnd = 0;
    SelStartX = SelEndX = 0;
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    fill_black(dc, 0, height / 2, width, 1);
    UpdateDisplayRange();
    if (Doc.Snvalid == 0 || !Doc.Sformat || width <= 0)
        return;
    int const T = trackWidth;
    if (DISPSamples == 0)
        return;

    if (Doc.EDSamples > 0) {
        sliderSelStart = static_cast<std::int16_t>(MulDiv32(Doc.EDpos, T, Doc.Snvalid));
        sliderSelEnd = static_cast<std::int16_t>(sliderSelStart + MulDiv32(Doc.EDSamples, T, Doc.Snvalid));
        // Clips the selection to the view before converting it to pixels. With 20000 to 60000 in
        // view, 10000 to 30000 selected and a ViewWidth of 800, a is 20000 and b is 30000, which
        // gives SelStartX 0 and SelEndX 200. A selection wholly outside gives b < a and both edges
        // stay 0.
        LONG const a = std::max(Doc.EDpos, DISPStart);
        LONG const b = std::min(Doc.EDpos + Doc.EDSamples, DISPStart + DISPSamples);
        if (b >= a) {
            SelStartX = static_cast<std::int16_t>(MulDiv32(a - DISPStart, ViewWidth, DISPSamples));
            SelEndX = static_cast<std::int16_t>(MulDiv32(b - DISPStart, ViewWidth, DISPSamples));
            SetCaretPos(SelEndX, 0);
        }
    }

    // Each column shows the peaks of the frames since the previous column; the summaries
    // give them at the cost of the partial blocks at the two ends of that range.
    WaveSummary& summary = ViewSummary();
    summary.update();
    bool const eight_bit = Doc.Sformat->wBitsPerSample == 8;

    // Samples per column, kept fractional so that rounding does not build up across the width.
    double const spp = static_cast<double>(DISPSamples) / width;
    int const mid = height / 2;
    int const half = height >> 1;
    LONG prev = 0;
    FramePeaks const first = summary.peaks(DISPStart, DISPStart + 1);
    int max = first.max;
    int min = first.min;
    for (int x = 0; x < width; ++x) {
        auto const f_index = static_cast<LONG>(x * spp);
        // When there are fewer samples than columns, f_index stays the same for several columns
        // and they repeat the last peaks. With 2.5 samples per column, column 1 covers samples 1
        // and 2, and column 2 covers 3 to 5.
        if (f_index > prev) {
            FramePeaks const peaks = summary.peaks(DISPStart + prev + 1, DISPStart + f_index + 1);
            max = std::max(0, peaks.max);
            min = std::min(eight_bit ? 128 : 32767, peaks.min);
            prev = f_index;
        }
        if (max > 0) {
            // Scales the peak to half the height: an 8-bit peak of 64 with a half of 100 gives
            // 6400 / 127 = 50 pixels above the middle.
            int const h = eight_bit ? (max * half) / 127 : MulDiv32(max, half, 32767);
            fill_black(dc, x, mid - h, 1, h);
        }
        if (min < 0) {
            // Here h is negative, so the bar is drawn downwards from the middle with height -h.
            int const h = eight_bit ? (min * half) / 127 : MulDiv32(min, half, 32767);
            fill_black(dc, x, mid, 1, -h);
        }
    }
}

// Renders off screen, then copies the result in up to three strips to colour the selection. Each
// path has to reach EndPaint, or the area stays invalid and WM_PAINT keeps coming.
void PaintView(HWND window)
{
    PAINTSTRUCT ps;
    HDC const dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    if (!RectVisible(dc, &client)) {
        EndPaint(window, &ps);
        return;
    }
    if (!sound_is_plain_pcm()) {
        FillRect(dc, &client, ProgramColors.faceBrush);
        EndPaint(window, &ps);
        return;
    }
    int const width = client.right - client.left, height = client.bottom - client.top;
    OffScreen* off = lock_offscreen(window);
    bool const drawn = off && off->dc && off->bitmap;
    if (drawn)
        RenderWave(off->dc, width, height);

    int const T = trackWidth;
    int const visible = oframeRight - oframeLeft;
    // The whole track in view leaves nothing to pan, and T - visible would be a zero divisor.
    // Otherwise the position is the share of the free travel: with T 400 and 100 to 300 in view,
    // 100 of 200 is half of SCROLL_RANGE.
    if (visible == T)
        update_bar(PanBar, g_windows.pan_bar, false, 0);
    else
        update_bar(PanBar, g_windows.pan_bar, true, MulDiv32(oframeLeft, SCROLL_RANGE, T - visible));
    if (Doc.Snvalid > 0)
        update_bar(ZoomBar, g_windows.zoom_bar, true, ZoomIndex);
    else
        update_bar(ZoomBar, g_windows.zoom_bar, false, 0);

    // The ruler is repainted after RenderWave has refreshed DISPStart and DISPSamples, so it
    // follows the new range.
    if (g_windows.ruler) {
        InvalidateRect(g_windows.ruler, nullptr, TRUE);
        UpdateWindow(g_windows.ruler);
    }

    if (drawn) {
        // Copying a monochrome bitmap to a colour context turns its black pixels into the text
        // colour and its white pixels into the background colour. The selection is therefore
        // recoloured without being drawn again.
        auto strip = [&](int left, int right, COLORREF back, COLORREF fore) {
            if (right <= left)
                return;
            SetBkColor(dc, back);
            SetTextColor(dc, fore);
            BitBlt(dc, left, 0, right - left, height, off->dc, left, 0, SRCCOPY);
        };
        strip(0, SelStartX, RGB(255, 255, 255), RGB(0, 0, 0));
        strip(SelStartX, SelEndX, kSelectionColor, RGB(255, 255, 255));
        strip(SelEndX, width, RGB(255, 255, 255), RGB(0, 0, 0));
    }
    if (off)
        unlock_offscreen(window);
    EndPaint(window, &ps);
}

// The inverse of the pixel mapping in RenderWave: with DISPStart 20000, DISPSamples 40000 and
// ViewWidth 800, x 200 is sample 30000.
LONG sample_at(int x) { return DISPStart + MulDiv32(x, DISPSamples, ViewWidth); }

void stop_auto_scroll()
{
    bAutoScroll = false;
    if (g_windows.main)
        KillTimer(g_windows.main, kEditTimerId);
}

// Starts a drag with an empty selection at the pointer. Clicks are ignored during a drag or while
// the device is open.
void button_down(HWND window, int x)
{
    if (bDragging || DeviceOpen())
        return;
    RECT client;
    GetClientRect(window, &client);
    SetFocus(window);
    CreateCaret(window, 0, 1, client.bottom - client.top);
    // RenderWave moves the caret only for a non-empty selection, so the click has to place it
    // here.
    SetCaretPos(x, 0);
    ShowCaret(window);
    // With the capture, moves outside the view and the button's release still arrive here;
    // auto-scrolling depends on both.
    SetCapture(window);
    bDragging = true;
    AnchorX = static_cast<std::int16_t>(x);
    g_last_pointer_x = x;
    Doc.EDpos = sample_at(x);
    Doc.EDSamples = 0;
    SelectionChanged();
}

// Inside the view the selection runs between the anchor and the pointer, in either direction.
// Outside, the first move records the starting values and starts the timer, and EDITTIMERPROC then
// extends the selection.
void mouse_move(int x)
{
    g_last_pointer_x = x;
    if (x < 0 || x > ViewWidth) {
        if (bAutoScroll)
            return;
        bAutoScroll = true;
        if (g_windows.main)
            SetTimer(g_windows.main, kEditTimerId, kEditTimerMs, nullptr);
        if (x < 0) {
            g_scroll_fixed_end = Doc.EDpos + Doc.EDSamples;
            g_scroll_distance = MulDiv32(AnchorX, DISPSamples, ViewWidth);
            g_scroll_edge = oframeLeft;
        } else {
            g_scroll_distance = MulDiv32(ViewWidth - AnchorX, DISPSamples, ViewWidth);
            g_scroll_edge = oframeRight;
        }
        return;
    }
    if (bAutoScroll)
        stop_auto_scroll();
    int const lo = std::min<int>(AnchorX, x), hi = std::max<int>(AnchorX, x);
    if (lo == hi)
        return;
    Doc.EDpos = sample_at(lo);
    Doc.EDSamples = MulDiv32(hi - lo, DISPSamples, ViewWidth);
    SelectionChanged();
}

} // namespace

// Maps the visible stretch of the track onto samples: with T 400, a sound of 80000 samples and 100
// to 300 in view, DISPStart is 20000 and DISPSamples 40000.
void UpdateDisplayRange()
{
    int const T = trackWidth;
    if (Doc.Snvalid <= 0 || !Doc.Sformat || T <= 0) {
        DISPStart = DISPSamples = 0;
        return;
    }
    DISPStart = MulDiv32(oframeLeft, Doc.Snvalid, T);
    DISPSamples = MulDiv32(oframeRight - oframeLeft, Doc.Snvalid, T);
}

void SetViewWindows(ViewWindows const& windows) { g_windows = windows; }
ViewWindows const& GetViewWindows() { return g_windows; }
void SetScrollBarUpdater(ScrollBarUpdater updater) { g_updater = updater; }

// Fills the even levels by roughly halving the width, then the odd levels with the averages of
// their neighbours, and returns the highest level. For T 12, given enough levels, the even entries
// are 12, 6 and 4, the odd ones 9 and 5, and a last level of 2 follows, so ZoomMax is 5.
int ComputeZoomWidths()
{
    int const T = trackWidth;
    std::fill(std::begin(ZoomWidths), std::end(ZoomWidths), std::int16_t{0});
    ZoomWidths[0] = static_cast<std::int16_t>(T);
    int b = T - (T % 4);
    int k = 0;
    int q = 0;
    do {
        q = b >> 2;
        b -= 2 * q;
        k += 2;
        ZoomWidths[k] = static_cast<std::int16_t>(b);
    } while (q > 1 && k + 2 <= kMaxZoomLevels);
    for (int i = 1; i < k; i += 2)
        ZoomWidths[i] = static_cast<std::int16_t>((ZoomWidths[i - 1] + ZoomWidths[i + 1]) / 2);
    if (ZoomWidths[k] > 2) {
        ++k;
        ZoomWidths[k] = 2;
    }
    ZoomWidths[k + 1] = 0;
    ZoomMax = static_cast<std::int16_t>(k);
    return k;
}

// Grows or shrinks the visible stretch about its middle, then shifts it back inside the track.
// Going from 0 to 200 to a width of 300 gives -50 to 250, which is shifted to 0 to 300.
void ApplyZoom()
{
    int const T = trackWidth;
    int const a = ZoomWidths[ZoomIndex];
    int left = oframeLeft, right = oframeRight;
    int const w = right - left;
    int const h = std::abs(a - w) / 2;
    if (a < w) {
        left += h;
        right -= h;
    } else {
        right += h;
        left -= h;
        if (left < 0) {
            right -= left;
            left = 0;
        }
        if (right > T) {
            left -= right - T;
            right = T;
        }
    }
    oframeLeft = static_cast<std::int16_t>(left);
    oframeRight = static_cast<std::int16_t>(right);
}

// Returns to the whole track with no selection and gives up the available undo.
void ResetView()
{
    oframeRight = trackWidth;
    oframeLeft = 0;
    Doc.EDSamples = 0;
    Doc.EDpos = 0;
    DISPSamples = 0;
    DISPStart = 0;
    ZoomIndex = 0;
    bUndoAvailable = false;
    SetSliderPosition(0);
    if (sound_is_plain_pcm()) {
        if (g_windows.view)
            EnableWindow(g_windows.view, TRUE);
        return;
    }
    if (g_windows.view)
        EnableWindow(g_windows.view, FALSE);
    // The bars are disabled here because PaintView returns before updating them when the sound is
    // not plain PCM.
    update_bar(PanBar, g_windows.pan_bar, false, 0);
    update_bar(ZoomBar, g_windows.zoom_bar, false, 0);
}

void ResetViewHorizontal()
{
    oframeLeft = 0;
    oframeRight = trackWidth;
    ZoomIndex = 0;
}

void RedrawView()
{
    if (!g_windows.view)
        return;
    InvalidateRect(g_windows.view, nullptr, FALSE);
    UpdateWindow(g_windows.view);
}

// Has to follow each change of the selection. RedrawView paints at once, so the slider marks are
// recomputed before the slider is moved.
void SelectionChanged()
{
    RedrawView();
    Doc.Scurpos = Doc.EDpos;
    // An empty sound (a stale Select All) has no track to map onto.
    SetSliderPosition(Doc.Snvalid > 0 ? MulDiv32(Doc.EDpos, trackWidth, Doc.Snvalid) : 0);
    LONG const ms = Doc.Sformat ? SamplesToMs(*Doc.Sformat, Doc.EDSamples) : 0;
    char text[64];
    // Tenths are cut off, not rounded: 1570 ms reads 1.5 sec.
    std::snprintf(text, sizeof text, "Selection: %d.%0d sec", static_cast<int>(ms / 1000),
                  static_cast<int>((ms % 1000) / 100));
    SetStatusText(0, text);
}

void SelectAll()
{
    Doc.EDpos = 0;
    Doc.EDSamples = Doc.Snvalid;
    SelectionChanged();
}

// Handles the zoom bar as WM_VSCROLL and the pan bar as WM_HSCROLL. Thumb tracking is ignored, so
// the view follows the thumb only on release.
void ScrollView(UINT message, int code, int position)
{
    if (code == static_cast<int>(SB_THUMBTRACK))
        return;
    int const T = trackWidth;
    if (message == WM_VSCROLL) {
        int index = ZoomIndex;
        switch (code) {
        case SB_LINEUP:
            if (index != 0)
                index -= 1;
            break;
        case SB_PAGEUP:
            if (index != 0)
                index -= 2;
            break;
        case SB_LINEDOWN:
        case SB_PAGEDOWN:
            if (index != ZoomMax)
                index += 1;
            break;
        case SB_THUMBPOSITION:
            index = position;
            break;
        default:
            return;
        }
        // Steps can overshoot, such as a page up from level 1 to -1, and the clamp brings them
        // back into the table.
        ZoomIndex = static_cast<std::int16_t>(std::clamp<int>(index, 0, ZoomMax));
        ApplyZoom();
    } else if (message == WM_HSCROLL) {
        int const w = oframeRight - oframeLeft;
        // A quarter of the width would be 0 below 4 units, so narrow views step by half: a width
        // of 2 still moves by 1.
        int const line = w > 3 ? w >> 2 : w >> 1;
        int const page = w >> 1;
        int left = oframeLeft;
        switch (code) {
        case SB_LINEUP:
            left -= line;
            break;
        case SB_LINEDOWN:
            left += line;
            break;
        case SB_PAGEUP:
            left -= page;
            break;
        case SB_PAGEDOWN:
            left += page;
            break;
        case SB_THUMBPOSITION:
            // The inverse of the pan position set in PaintView.
            left = MulDiv32(position, T - w, SCROLL_RANGE);
            break;
        default:
            return;
        }
        if (left < 0)
            left = 0;
        else if (left + w > T)
            left = T - w;
        oframeLeft = static_cast<std::int16_t>(left);
        oframeRight = static_cast<std::int16_t>(left + w);
    } else {
        return;
    }
    // During auto-scroll the selection does not match the new position yet. EDITTIMERPROC updates
    // it and then redraws once.
    if (!bAutoScroll)
        RedrawView();
}

// One auto-scroll step: pans by a line, then recomputes the selection's length from the total
// distance scrolled since the start, so rounding does not build up over the steps.
void EDITTIMERPROC()
{
    int const T = trackWidth;
    if (g_last_pointer_x < 0) {
        ScrollView(WM_HSCROLL, SB_LINEUP, 0);
        // With T 400 and 80000 samples, an edge that moved from 100 to 50 gives d 10000. A
        // distance of 4000 then makes the selection 14000 long, counted back from the fixed end.
        LONG const d = MulDiv32(g_scroll_edge - oframeLeft, Doc.Snvalid, T);
        Doc.EDSamples = g_scroll_distance + d;
        Doc.EDpos = g_scroll_fixed_end - Doc.EDSamples;
        if (Doc.EDpos < 0) {
            // The start of the sound is reached: the right end stays where it was.
            Doc.EDpos = 0;
            Doc.EDSamples = g_scroll_fixed_end;
        }
    } else if (g_last_pointer_x > ViewWidth) {
        ScrollView(WM_HSCROLL, SB_LINEDOWN, 0);
        LONG const d = MulDiv32(oframeRight - g_scroll_edge, Doc.Snvalid, T);
        // EDpos stays put while the right end grows, limited to the end of the sound.
        Doc.EDSamples = std::min(g_scroll_distance + d, Doc.Snvalid - Doc.EDpos);
    }
    SelectionChanged();
}

namespace {

// The wheel over the view: each notch scrolls it as the pan scroll bar's arrows do (away
// from the user towards the start), or with Ctrl held zooms it as Zoom In and Zoom Out do
// (away from the user in). Nothing happens where the scroll bar would be disabled.
void wheel(int notches)
{
    bool const zoom = GetKeyState(VK_CONTROL) < 0;
    ViewScrollBar const& bar = zoom ? ZoomBar : PanBar;
    HWND const control = zoom ? g_windows.zoom_bar : g_windows.pan_bar;
    UINT const message = zoom ? WM_VSCROLL : WM_HSCROLL;
    WPARAM const code = (notches > 0) == zoom ? SB_LINEDOWN : SB_LINEUP;
    for (int i = 0; i < std::abs(notches); ++i) {
        // Tested again for each notch, because handling one message can repaint the view and
        // change the bar's enabled state.
        if (Doc.Snvalid == 0 || !sound_is_plain_pcm() || !bar.enabled || !IsWindow(g_windows.main))
            return;
        SendMessage(g_windows.main, message, code, MAKELONG(0, control));
    }
}

} // namespace

LRESULT WAVEBOXWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int const x = static_cast<std::int16_t>(LOWORD(lParam));
    switch (message) {
    case WM_CREATE: {
        // Without the block the view still exists; nothing is drawn into it.
        SetWindowWord(window, 0, LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(OffScreen)));
        RECT client;
        GetClientRect(window, &client);
        make_offscreen(window, client.right, client.bottom);
        return 0;
    }
    case WM_DESTROY:
        free_offscreen(window);
        return 0;
    case WM_SIZE:
        if (!bLayoutInProgress)
            ViewWidth = static_cast<std::int16_t>(LOWORD(lParam));
        make_offscreen(window, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        PaintView(window);
        return 0;
    // Reported as done, because PaintView covers the client area itself and erasing it first would
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (Doc.Snvalid > 0)
            button_down(window, x);
        return 0;
    case WM_MOUSEMOVE:
        if (Doc.Snvalid == 0)
            return 0;
        if (bDragging)
            mouse_move(x);
        else
            SetCursor(LoadCursor(0, IDC_ARROW));
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        bDragging = false;
        stop_auto_scroll();
        return 0;
    case WM_LBUTTONDBLCLK:
        if (Doc.Snvalid > 0)
            SelectAll();
        return 0;
    case WM_KILLFOCUS:
        DestroyCaret();
        break;
    case WM_MOUSEWHEEL:
        // The anchor is a pixel position, so scrolling or zooming by wheel during a drag would put
        // it on another sample.
        if (!bDragging)
            wheel(static_cast<std::int16_t>(wParam) / WHEEL_DELTA);
        return 0;
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

ATOM RegisterWaveformViewClass(HINSTANCE instance)
{
    WNDCLASS wc;
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and a double click could not select
    // the whole sound.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WAVEBOXWNDPROC;
    // Room for the word at offset 0 that holds the handle of the off-screen block.
    wc.cbWndExtra = 2;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "wavebox";
    return RegisterClass(&wc);
}
