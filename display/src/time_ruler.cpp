/*
 * Paints ticks over the visible time span and labels them in seconds where there is room. Each
 * WM_PAINT refreshes the display range, converts it to milliseconds, picks a spacing and steps
 * through its multiples, closing with a tick for the end of the span. The chosen index stays in
 * wTableIndex, and a font set by SetRulerFont is used from the next paint on.
 */
#include "display/time_ruler.h"

#include "controls/function_button.h"
#include "core/document.h"
#include "display/waveform_view.h"

#include <cstdio>
#include <cstring>

const DWORD aScale[kScaleSteps] = {
    1,      2,      5,      10,     20,      50,      100,     250,      500,      1000,     2000,     5000,    10000,
    15000,  30000,  60000,  120000, 300000,  600000,  1800000, 3600000,  7200000,  18000000, 36000000, 72000000,
};
int wTableIndex = 0;

namespace {

HFONT g_font = 0;

void paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC const dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    // The range as it is now, whether or not the view has painted since it changed.
    UpdateDisplayRange();
    auto const view_ms = static_cast<DWORD>(Doc.Sformat ? SamplesToMs(*Doc.Sformat, DISPSamples) : 0);
    auto const start_ms = static_cast<DWORD>(Doc.Sformat ? SamplesToMs(*Doc.Sformat, DISPStart) : 0);
    // Also guards the scaling below, which divides by view_ms.
    if (view_ms == 0) {
        EndPaint(window, &ps);
        return;
    }
    HGDIOBJ const old_font = g_font ? SelectObject(dc, g_font) : 0;
    SIZE zero{};
    GetTextExtentPoint(dc, "0", 1, &zero);
    int const cw = zero.cx, ch = zero.cy;
    int const th = (r.bottom - r.top) / 2;

    wTableIndex = ChooseScaleIndex(view_ms);
    DWORD const s = aScale[wTableIndex];
    DWORD const end_ms = start_ms + view_ms;
    // The first multiple of `s` strictly after the start: with s = 500, a start of 1250 gives
    // 1500, and so does a start of 1000.
    DWORD t = start_ms + s - (start_ms % s);

    SetBkMode(dc, TRANSPARENT);
    int last_text_end = -1000;
    bool final_tick = false;
    do {
        int x = MulDiv32(static_cast<LONG>(t - start_ms), r.right, static_cast<LONG>(view_ms));
        FillBar(dc, ProgramColors.highlightBrush, x, r.top, 1, th);
        FillBar(dc, ProgramColors.frameBrush, x - 1, r.top, 1, th);

        char label[32];
        // Steps below 10 ms need the third decimal, or 1.230 and 1.235 would both read 1.23.
        if (s < 10)
            std::snprintf(label, sizeof label, "%lu.%03lu", static_cast<unsigned long>(t / 1000),
                          static_cast<unsigned long>(t % 1000));
        else
            std::snprintf(label, sizeof label, "%lu.%02lu", static_cast<unsigned long>(t / 1000),
                          static_cast<unsigned long>((t / 10) % 100));
        int const length = static_cast<int>(std::strlen(label));
        if (final_tick && x < last_text_end)
            x = last_text_end;
        // Labels before the final one are dropped when they would run into the previous label or
        // start within six digit widths of the right edge; their ticks are drawn regardless.
        if (x >= last_text_end && (final_tick || x < r.right - 6 * cw)) {
            TextOut(dc, x, r.bottom - ch, label, length);
            last_text_end = x + (length + 1) * cw;
        }
        t += s;
        // The first step to reach the end is replaced by the end itself, once. For 0 to 3200 ms
        // with s = 500, the ticks are 500 to 3000 and then 3200; the next value, 3700, ends the
        // loop.
        if (t >= end_ms && !final_tick) {
            final_tick = true;
            t = end_ms;
        }
    } while (t <= end_ms);

    if (old_font)
        SelectObject(dc, old_font);
    EndPaint(window, &ps);
}

} // namespace

int ChooseScaleIndex(DWORD view_ms)
{
    int index = kScaleSteps - 1;
    // For 3200 ms, 1000 * 6 is too long but 500 * 6 = 3000 fits, so the spacing is 500 ms. The
    // largest product, 432000000, fits a DWORD.
    while (index > 0 && aScale[index] * 6 > view_ms)
        --index;
    return index;
}

void SetRulerFont(HFONT font) { g_font = font; }

LRESULT TimeRulerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        paint(window);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

ATOM RegisterTimeRulerClass(HINSTANCE instance)
{
    WNDCLASS wc;
    // Tick positions scale with the client width, so a resize has to repaint the whole ruler.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TimeRulerProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "WaveTimeMap";
    return RegisterClass(&wc);
}
