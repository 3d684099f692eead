// Block transfers and text on a 450 x 300 surface, the size of the main window.

#include "platform/gdi.h"

#include <benchmark/benchmark.h>

namespace {

// Times calls of the drawing layer on bitmaps held in memory. A benchmark creates its Surface
// objects before the loop, repeats the call inside it and, except for the text measurement, sets
// an item count at the end, so the report gives pixels, columns or characters per second. Nothing
// is cleared between iterations, so a drawing pass after the first works on what the pass before
// it left.
constexpr int kWidth = 450;
constexpr int kHeight = 300;

// A memory DC with its own bitmap selected into it, both owned by the object. It cannot be copied,
// since two owners would delete the same handles twice.
class Surface {
public:
    Surface(int width, int height, bool mono)
    {
        m_dc = CreateCompatibleDC(0);
        // The colour bitmap is made for DC 0, not for m_dc: a new memory DC holds a 1 x 1
        // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
        m_bitmap = mono ? CreateBitmap(width, height, 1, 1, nullptr) : CreateCompatibleBitmap(0, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
        // A new bitmap's contents are undefined, so it is filled to give each run the same start.
        PatBlt(m_dc, 0, 0, width, height, WHITENESS);
    }
    ~Surface()
    {
        // The bitmap has to leave the DC before it can be deleted, hence the old object goes back
        // first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    Surface(Surface const&) = delete;
    Surface& operator=(Surface const&) = delete;
    HDC dc() const { return m_dc; }

private:
    HDC m_dc = 0;
    HBITMAP m_bitmap = 0;
    HGDIOBJ m_old = 0;
};

// Called after the loop, when the iteration count is final. A full surface counts 450 * 300 =
// 135000 items per iteration.
void pixels_per_iteration(benchmark::State& state, int pixels) { state.SetItemsProcessed(state.iterations() * pixels); }

void BM_BitBltColourCopy(benchmark::State& state)
{
    Surface source(kWidth, kHeight, false), dest(kWidth, kHeight, false);
    for (auto _ : state)
        BitBlt(dest.dc(), 0, 0, kWidth, kHeight, source.dc(), 0, 0, SRCCOPY);
    pixels_per_iteration(state, kWidth * kHeight);
}
BENCHMARK(BM_BitBltColourCopy);

// The waveform view's copy: a monochrome bitmap to a colour window in three strips.
void BM_BitBltMonoToColourStrips(benchmark::State& state)
{
    Surface wave(kWidth, kHeight, true), view(kWidth, kHeight, false);
    for (auto _ : state) {
        // In a copy from monochrome to colour, 1 bits take the destination's background colour and
        // 0 bits its text colour. The colours are set in the loop because the middle strip changes
        // them again; that cost is part of the figure.
        SetBkColor(view.dc(), RGB(255, 255, 255));
        SetTextColor(view.dc(), RGB(0, 0, 0));
        BitBlt(view.dc(), 0, 0, 150, kHeight, wave.dc(), 0, 0, SRCCOPY);
        BitBlt(view.dc(), 300, 0, 150, kHeight, wave.dc(), 300, 0, SRCCOPY);
        SetBkColor(view.dc(), RGB(0, 0, 128));
        SetTextColor(view.dc(), RGB(255, 255, 255));
        BitBlt(view.dc(), 150, 0, 150, kHeight, wave.dc(), 150, 0, SRCCOPY);
    }
    pixels_per_iteration(state, kWidth * kHeight);
}
BENCHMARK(BM_BitBltMonoToColourStrips);

// A code without a fast path: the disabled-bitmap combination through a pattern brush.
void BM_BitBltTernaryWithPattern(benchmark::State& state)
{
    // Monochrome rows are padded to 16 bits, hence a WORD for 8 pixels. 0xAA and 0x55 alternate to
    // give a checkerboard.
    WORD const rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP const pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH const halftone = CreatePatternBrush(pattern);
    Surface source(kWidth, kHeight, false), dest(kWidth, kHeight, false);
    SelectObject(dest.dc(), halftone);
    // The truth table of a raster operation sits in bits 16 to 23, so 0xCA becomes 0x00CA0000. It
    // takes the source where the pattern bit is 1 and keeps the destination where it is 0; 0xB8
    // keeps the destination where the source bit is 1 and takes the pattern elsewhere.
    DWORD const rop = static_cast<DWORD>(state.range(0)) << 16;
    for (auto _ : state)
        BitBlt(dest.dc(), 0, 0, kWidth, kHeight, source.dc(), 0, 0, rop);
    // Another brush is selected first, as a brush still in use by a DC must not be deleted.
    SelectObject(dest.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(halftone);
    DeleteObject(pattern);
    pixels_per_iteration(state, kWidth * kHeight);
}
BENCHMARK(BM_BitBltTernaryWithPattern)->Arg(0xCA)->Arg(0xB8);

void BM_StretchBltEnlarge(benchmark::State& state)
{
    Surface source(kWidth / 2, kHeight / 2, false), dest(kWidth, kHeight, false);
    SetStretchBltMode(dest.dc(), COLORONCOLOR);
    for (auto _ : state)
        StretchBlt(dest.dc(), 0, 0, kWidth, kHeight, source.dc(), 0, 0, kWidth / 2, kHeight / 2, SRCCOPY);
    // Counts destination pixels; each of the 225 x 150 source pixels covers 2 x 2 of them.
    pixels_per_iteration(state, kWidth * kHeight);
}
BENCHMARK(BM_StretchBltEnlarge);

void BM_StretchBltShrinkBlackOnWhite(benchmark::State& state)
{
    Surface source(kWidth * 2, kHeight * 2, true), dest(kWidth, kHeight, true);
    // This mode combines the dropped pixels with AND, so one black pixel in a 2 x 2 source block
    // makes the result black.
    SetStretchBltMode(dest.dc(), BLACKONWHITE);
    for (auto _ : state)
        StretchBlt(dest.dc(), 0, 0, kWidth, kHeight, source.dc(), 0, 0, kWidth * 2, kHeight * 2, SRCCOPY);
    pixels_per_iteration(state, kWidth * kHeight);
}
BENCHMARK(BM_StretchBltShrinkBlackOnWhite);

// The waveform bars: one 1-pixel PatBlt per column.
void BM_PatBltColumns(benchmark::State& state)
{
    Surface wave(kWidth, kHeight, true);
    for (auto _ : state)
        for (int x = 0; x < kWidth; ++x)
            PatBlt(wave.dc(), x, 50, 1, 100, BLACKNESS);
    // Items here are columns, 450 per iteration, not pixels.
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_PatBltColumns);

void BM_TextOutStatusLine(benchmark::State& state)
{
    Surface view(kWidth, kHeight, false);
    SelectObject(view.dc(), GetStockObject(ANSI_VAR_FONT));
    SetBkColor(view.dc(), RGB(192, 192, 192));
    char const text[] = "Selection: 12.5 sec";
    // The length leaves out the terminating zero, 19 characters here.
    for (auto _ : state)
        TextOut(view.dc(), 10, 10, text, sizeof text - 1);
    state.SetItemsProcessed(state.iterations() * static_cast<int>(sizeof text - 1));
}
BENCHMARK(BM_TextOutStatusLine);

void BM_ExtTextOutOpaqueClipped(benchmark::State& state)
{
    Surface view(kWidth, kHeight, false);
    SelectObject(view.dc(), GetStockObject(ANSI_VAR_FONT));
    SetBkColor(view.dc(), RGB(192, 192, 192));
    RECT const pane{4, 2, 220, 18};
    char const text[] = "Recording 44 kHz Stereo";
    // ETO_OPAQUE fills the whole 216 x 16 pane with the background colour before the text, and
    // ETO_CLIPPED keeps the glyphs inside it.
    for (auto _ : state)
        ExtTextOut(view.dc(), 30, 2, ETO_OPAQUE | ETO_CLIPPED, &pane, text, sizeof text - 1, nullptr);
    state.SetItemsProcessed(state.iterations() * static_cast<int>(sizeof text - 1));
}
BENCHMARK(BM_ExtTextOutOpaqueClipped);

void BM_GetTextExtent(benchmark::State& state)
{
    // Measuring draws nothing, so a tiny surface is enough to carry the font.
    Surface view(8, 8, false);
    SelectObject(view.dc(), GetStockObject(ANSI_VAR_FONT));
    char const text[] = "Selection: 12.5 sec";
    for (auto _ : state)
        benchmark::DoNotOptimize(GetTextExtent(view.dc(), text, sizeof text - 1));
}
BENCHMARK(BM_GetTextExtent);

} // namespace
