// The library's peak meter: a sunken strip lit green, yellow and red up to the level.

#include "vtxctl/vtxctl.h"

#include "library.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdint>

namespace {

// Paints a level meter and keeps its state in a locally allocated record whose handle sits in the
// window's extra word. WM_NCCREATE makes the record, WM_SIZE turns the window's length into zone
// ends, SETPEAK turns a level into pixels and repaints, and WM_DESTROY frees the record. Once the
// procedure has locked the record, it must unlock it on each way out.
struct MeterRecord {
    std::int16_t zoneEnd0;   // end of the green zone, pixels from the inner edge
    std::int16_t zoneEnd1;   // end of the yellow zone
    std::int16_t fullLength; // where the red zone ends
    std::int16_t level;      // the lit length in pixels
    std::int16_t vertical;
};

MeterRecord* lock(HWND window)
{
    HLOCAL const block = GetWindowWord(window, 0);
    return block ? static_cast<MeterRecord*>(LocalLock(block)) : nullptr;
}
void unlock(HWND window) { LocalUnlock(GetWindowWord(window, 0)); }

// `numerator` / 256 of the meter's length; 32-bit products, so any length is exact.
std::int16_t share(MeterRecord const& m, LONG numerator)
{
    return static_cast<std::int16_t>(numerator * m.fullLength / 256);
}

void paint(HWND window, MeterRecord const& m)
{
    PAINTSTRUCT ps;
    HDC const dc = BeginPaint(window, &ps);
    vtx::Library const& lib = vtx::State();
    ControlColors const& c = lib.colors;
    RECT r;
    GetClientRect(window, &r);
    FillRect(dc, &r, c.faceBrush);
    OutlineWithoutCorners(dc, c.frameBrush, r);
    InflateRect(&r, -1, -1);
    int const w = r.right - r.left, h = r.bottom - r.top;
    FillBar(dc, c.shadowBrush, r.left, r.top, 1, h);
    FillBar(dc, c.shadowBrush, r.left, r.top, w, 1);
    FillBar(dc, c.highlightBrush, r.right - 1, r.top, 1, h);
    FillBar(dc, c.highlightBrush, r.left + 1, r.bottom - 1, w - 2, 1);
    if (!m.vertical) {
        int const ends[3] = {m.zoneEnd0, m.zoneEnd1, m.fullLength};
        int start = 0;
        for (int i = 0; i < 3; ++i) {
            // Both ends of a bar are inclusive and neighbouring zones share a column, which takes
            // the later colour. With length 100 and level 50, green fills 0 to 29 and yellow 29 to
            // 50; red, starting at 79, is skipped.
            if (m.level >= start) {
                int const last = std::min<int>(m.level, ends[i]);
                FillBar(dc, lib.zone_brushes[i], r.left + start, r.top, last - start + 1, h);
            }
            start = ends[i];
        }
    }
    EndPaint(window, &ps);
}

} // namespace

extern "C" LRESULT PEAKMETERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        HLOCAL const block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(MeterRecord));
        if (!block)
            return 0;
        SetWindowWord(window, 0, block);
        return 1;
    }
    // Messages before WM_NCCREATE or after WM_DESTROY find no record and get the default handling.
    MeterRecord* m = lock(window);
    if (!m)
        return DefWindowProc(window, message, wParam, lParam);
    LRESULT result = 0;
    switch (message) {
    case WM_CREATE:
        m->vertical = static_cast<std::int16_t>(reinterpret_cast<CREATESTRUCT const*>(lParam)->style & VTX_VERTICAL);
        result = 1;
        break;
    case WM_SIZE: {
        int const length = m->vertical ? HIWORD(lParam) : LOWORD(lParam);
        m->fullLength = static_cast<std::int16_t>(std::max(0, length - 2));
        // Rounds down: length 100 gives 76 x 100 / 256 = 29 and 204 x 100 / 256 = 79. Each WM_SIZE
        // restores these defaults, so a boundary from SETPEAKZONE lasts until the next one.
        m->zoneEnd0 = share(*m, 76);
        m->zoneEnd1 = share(*m, 204);
        break;
    }
    case WM_ERASEBKGND:
        result = 1;
        break;
    case WM_PAINT:
        paint(window, *m);
        break;
    case SETPEAK: {
        std::int16_t level = share(*m, std::min<WPARAM>(wParam, 256));
        if (m->vertical)
            level = static_cast<std::int16_t>(m->fullLength - level);
        // Compares pixels, not levels: with length 100, levels 128 and 129 both give 50, so the
        // second causes no repaint.
        if (level != m->level) {
            m->level = level;
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
        }
        break;
    }
    case SETPEAKZONE:
        if (wParam <= 1 && lParam >= 1 && lParam <= 255)
            (wParam == 0 ? m->zoneEnd0 : m->zoneEnd1) = share(*m, static_cast<LONG>(lParam));
        break;
    case WM_DESTROY:
        // The unlock reads the handle from the window word, so it must come before the word is
        // cleared.
        unlock(window);
        LocalFree(GetWindowWord(window, 0));
        SetWindowWord(window, 0, 0);
        return 0;
    default:
        unlock(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    unlock(window);
    return result;
}
