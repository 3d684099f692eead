// A scene of what the controls draw (bevels, waveform strips, halftone frames, text),
// compared pixel for pixel with a reference image. Set VELMORA_UPDATE_GOLDEN=1 to write
// the reference anew after a deliberate change; look at it before keeping it.

#include "gdi_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

namespace {

using gdi_test::Canvas;

// Owns the five brushes of the scene and deletes them when it goes out of scope. No context may
// still have one selected at that point. Pass it by reference, since a copy would delete the same
// handles a second time.
struct Brushes {
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    HBRUSH halftone = gdi_test::make_halftone_brush();
    ~Brushes()
    {
        for (HBRUSH b : {face, shadow, highlight, frame, halftone})
            DeleteObject(b);
    }
};

// Fills a rectangle with a brush and puts the earlier brush back, so the context never keeps a
// handle that Brushes is about to delete.
void bar(HDC dc, HBRUSH brush, int x, int y, int w, int h)
{
    HGDIOBJ const old = SelectObject(dc, brush);
    PatBlt(dc, x, y, w, h, PATCOPY);
    SelectObject(dc, old);
}

// Draws a one-pixel frame as four bars that stop short of the corners. For the rectangle 8, 8, 56,
// 33 the top bar starts at x = 9 and is 46 wide, and the left bar starts at y = 9 and is 23 high.
void outline_without_corners(HDC dc, Brushes const& b, RECT r)
{
    int const w = r.right - r.left, h = r.bottom - r.top;
    bar(dc, b.frame, r.left + 1, r.top, w - 2, 1);
    bar(dc, b.frame, r.left + 1, r.bottom - 1, w - 2, 1);
    bar(dc, b.frame, r.left, r.top + 1, 1, h - 2);
    bar(dc, b.frame, r.right - 1, r.top + 1, 1, h - 2);
}

// Draws a one-pixel bevel, dark at the left and top and light at the right and bottom. The light
// bars start one pixel later, so the top right and bottom left corners stay dark.
void sunken(HDC dc, Brushes const& b, RECT r)
{
    int const w = r.right - r.left, h = r.bottom - r.top;
    bar(dc, b.shadow, r.left, r.top, 1, h);
    bar(dc, b.shadow, r.left, r.top, w, 1);
    bar(dc, b.highlight, r.right - 1, r.top + 1, 1, h - 1);
    bar(dc, b.highlight, r.left + 1, r.bottom - 1, w - 1, 1);
}

// A push button face: outline, face, bevel up or down; returns the content rectangle.
RECT button(HDC dc, Brushes const& b, RECT r, bool down)
{
    outline_without_corners(dc, b, r);
    InflateRect(&r, -1, -1);
    FillRect(dc, &r, b.face);
    int const w = r.right - r.left, h = r.bottom - r.top;
    if (down) {
        bar(dc, b.shadow, r.left, r.top, 1, h);
        bar(dc, b.shadow, r.left, r.top, w, 1);
        // Only left and top move in, which shifts centred content by 2 pixels right and down
        // compared with a raised button. For 64, 8, 112, 33 this returns 69, 13, 111, 32, where
        // the raised form would give 67, 11, 109, 30.
        return {r.left + 4, r.top + 4, r.right, r.bottom};
    }
    // Each pass draws a one-pixel ring and shrinks the rectangle, making a bevel 2 pixels thick.
    // The first button, 8, 8, 56, 33, ends with the content rectangle 11, 11, 53, 30.
    for (int pass = 0; pass < 2; ++pass) {
        int const pw = r.right - r.left, ph = r.bottom - r.top;
        bar(dc, b.highlight, r.left, r.top, 1, ph);
        bar(dc, b.highlight, r.left, r.top, pw, 1);
        bar(dc, b.shadow, r.right - 1, r.top + 1, 1, ph - 1);
        bar(dc, b.shadow, r.left + 1, r.bottom - 1, pw - 1, 1);
        InflateRect(&r, -1, -1);
    }
    return r;
}

// Paints the whole scene in a fixed order on one context, so colours, font and background mode
// carry over from one part to the next. Moving a part means checking which of these it inherits.
void draw_scene(HDC dc, int width, int height)
{
    Brushes const b;
    RECT all{0, 0, width, height};
    FillRect(dc, &all, b.face);

    // Three buttons: up with a centred caption and a focus frame, down, and disabled.
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    RECT content = button(dc, b, {8, 8, 56, 33}, false);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The extent packs the width in the low word and the height in the high word. It depends on
    // the selected font, so the font is chosen first; the pressed button reuses the value for the
    // same caption.
    DWORD const extent = GetTextExtent(dc, "Play", 4);
    int const tx = (content.left + content.right - LOWORD(extent)) / 2;
    int const ty = (content.top + content.bottom - HIWORD(extent)) / 2;
    TextOut(dc, tx, ty, "Play", 4);
    RECT focus{tx, ty, tx + LOWORD(extent), ty + HIWORD(extent)};
    // Drawn after the caption, since the opaque text background fills the same box and would wipe
    // the frame out. The dots take the face and button text colours now set on the context.
    FrameRect(dc, &focus, b.halftone);
    content = button(dc, b, {64, 8, 112, 33}, true);
    TextOut(dc, (content.left + content.right - LOWORD(extent)) / 2,
        (content.top + content.bottom - HIWORD(extent)) / 2, "Play", 4);
    content = button(dc, b, {120, 8, 168, 33}, false);
    {
        // A 15 x 13 black square shown disabled through the checkerboard.
        HBITMAP const stop = CreateCompatibleBitmap(Canvas::screen(), 15, 13);
        HDC const memory = CreateCompatibleDC(dc);
        HGDIOBJ const old = SelectObject(memory, stop);
        RECT r{0, 0, 15, 13};
        FillRect(memory, &r, b.face);
        // The square is 11 x 11 and leaves a face-coloured border of two columns at each side and
        // one row above and below. That border blends into the button when every second pixel is
        // copied.
        RECT square{2, 1, 13, 12};
        FillRect(memory, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        // The content rectangle is 123, 11, 165, 30, so x = 123 + (42 - 15) / 2 = 136 and y = 11 +
        // (19 - 13) / 2 = 14.
        int const x = content.left + (content.right - content.left - 15) / 2;
        int const y = content.top + (content.bottom - content.top - 13) / 2;
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        HGDIOBJ const old_brush = SelectObject(dc, b.halftone);
        BitBlt(dc, x, y, 15, 13, memory, 0, 0, 0x00CA0749);
        SelectObject(dc, old_brush);
        // The bitmap has to leave the context before it can be deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(stop);
    }
    content = button(dc, b, {176, 8, 224, 33}, false);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    GrayString(dc, b.shadow, nullptr, reinterpret_cast<LPARAM>("Stop"), 4, content.left + 8, content.top + 2, 0, 0);

    // The waveform view in its 6-pixel frame, copied from a monochrome bitmap in three strips.
    RECT frame{4, 40, 236, 100};
    FrameRect(dc, &frame, b.frame);
    InflateRect(&frame, -1, -1);
    bar(dc, b.highlight, frame.left, frame.top, 1, frame.bottom - frame.top);
    bar(dc, b.highlight, frame.left, frame.top, frame.right - frame.left, 1);
    bar(dc, b.shadow, frame.right - 1, frame.top + 1, 1, frame.bottom - frame.top - 1);
    bar(dc, b.shadow, frame.left + 1, frame.bottom - 1, frame.right - frame.left - 1, 1);
    // Skips the bevel just drawn and two pixels of face colour, so the sunken edge starts at 8,
    // 44.
    InflateRect(&frame, -3, -3);
    sunken(dc, b, frame);
    InflateRect(&frame, -1, -1);
    FrameRect(dc, &frame, b.frame);
    InflateRect(&frame, -1, -1);
    // Six pixels in from each side of the outer frame: the view is 10, 46, 230, 94, so vw is 220
    // and vh is 48.
    int const vw = frame.right - frame.left, vh = frame.bottom - frame.top;
    HBITMAP const wave = CreateBitmap(vw, vh, 1, 1, nullptr);
    HDC const memory = CreateCompatibleDC(dc);
    HGDIOBJ const old = SelectObject(memory, wave);
    // A bitmap created without initial bits has undefined contents, so it is cleared before
    // anything is drawn on it.
    PatBlt(memory, 0, 0, vw, vh, WHITENESS);
    PatBlt(memory, 0, vh / 2, vw, 1, BLACKNESS);
    for (int x = 0; x < vw; ++x) {
        // The product of the sines stays within -1 and 1, so h stays within -23 and 23. Bars then
        // reach from row 1 at the highest to row 46 at the lowest, inside the 48 rows. Where h is
        // 0, the centre line alone is visible.
        int const h = static_cast<int>(std::lround(std::sin(x * 0.21) * std::sin(x * 0.023) * (vh / 2 - 1)));
        if (h > 0)
            PatBlt(memory, x, vh / 2 - h, 1, h, BLACKNESS);
        else if (h < 0)
            PatBlt(memory, x, vh / 2, 1, -h, BLACKNESS);
    }
    // With vw = 220 the selection covers columns 73 to 109. The three strips are 73, 37 and 110
    // columns wide and meet without gap or overlap.
    int const sel_start = vw / 3, sel_end = vw / 2;
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    BitBlt(dc, frame.left, frame.top, sel_start, vh, memory, 0, 0, SRCCOPY);
    BitBlt(dc, frame.left + sel_end, frame.top, vw - sel_end, vh, memory, sel_end, 0, SRCCOPY);
    // Reversed colours for the selected strip: the black wave bits become white and the white
    // ground becomes dark blue. The bitmap itself is not changed.
    SetBkColor(dc, RGB(0, 0, 128));
    SetTextColor(dc, RGB(255, 255, 255));
    BitBlt(dc, frame.left + sel_start, frame.top, sel_end - sel_start, vh, memory, sel_start, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(wave);

    // The time ruler: ticks of a dark line with a light one to its right, labels in "roman".
    HFONT const roman = CreateFont(-(96 * 8 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, PROOF_QUALITY, 0, "roman");
    HGDIOBJ const old_font = SelectObject(dc, roman);
    // Each label starts in the same column as the light line of its tick, so an opaque text
    // background could paint over the tick.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT ruler{4, 100, 236, 117};
    int const th = (ruler.bottom - ruler.top) / 2;
    DWORD const zero = GetTextExtent(dc, "0", 1);
    for (int i = 1; i <= 4; ++i) {
        // Ticks stand at x = 50, 96, 142 and 188, each with its dark line one column to the left.
        int const x = ruler.left + i * 46;
        bar(dc, b.highlight, x, ruler.top, 1, th);
        bar(dc, b.frame, x - 1, ruler.top, 1, th);
        char label[16];
        std::snprintf(label, sizeof label, "%d.00", i);
        TextOut(dc, x, ruler.bottom - HIWORD(zero), label, static_cast<int>(std::strlen(label)));
    }
    // The font must be out of the context before it is deleted.
    SelectObject(dc, old_font);
    DeleteObject(roman);
    SetBkMode(dc, OPAQUE);

    // A status pane: sunken frame, the text centred, clipped and drawn on the face colour.
    RECT pane{4, 120, width / 2, height - 2};
    sunken(dc, b, pane);
    RECT text = pane;
    InflateRect(&text, -2, -2);
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    char const status[] = "Selection: 1.5 sec";
    int const sw = LOWORD(GetTextExtent(dc, status, 18));
    // Text that fits is centred in the 112 available pixels; a width of 90 would start at 6 + 22 /
    // 2 = 17. Wider text starts at the left edge, so its beginning stays readable and the end is
    // cut.
    int const sx = sw < text.right - text.left ? text.left + (text.right - text.left - sw) / 2 : text.left;
    // The opaque flag fills the whole rectangle with the background colour, not just the box
    // behind the characters, and the clip flag keeps the text off the bevel.
    ExtTextOut(dc, sx, text.top, ETO_OPAQUE | ETO_CLIPPED, &text, status, 18, nullptr);
    RECT pane2{width / 2 + 4, 120, width - 4, height - 2};
    sunken(dc, b, pane2);
    InflateRect(&pane2, -2, -2);
    ExtTextOut(dc, pane2.left, pane2.top, ETO_OPAQUE | ETO_CLIPPED, &pane2, "A text wider than its pane", 26, nullptr);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
}

TEST(Scene, ControlsDrawExactlyAsTheReference)
{
    // Several coordinates in the scene are fixed for this size, such as the right edge of 236, so
    // a new size needs changes there and a new reference image.
    int const width = 240, height = 140;
    Canvas canvas(width, height);
    draw_scene(canvas.dc(), width, height);

    char const* data = std::getenv("VELMORA_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::string const golden = std::string(data) + "/gdi/scene.png";
    std::string const actual = ::testing::TempDir() + "gdi_scene.png";
    // Written before the reference is looked at, so the drawn picture can be inspected even when
    // the reference is missing or differs.
    ASSERT_TRUE(platform::gdi::WritePng(canvas.bitmap(), actual.c_str()));
    // Only the presence of the variable counts, so a value of 0 also rewrites the reference. The
    // test then ends as skipped, because comparing the image with itself would prove nothing.
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(platform::gdi::WritePng(canvas.bitmap(), golden.c_str()));
        GTEST_SKIP() << "reference written to " << golden;
    }
    HBITMAP const reference = platform::gdi::ReadPng(golden.c_str());
    ASSERT_NE(reference, 0) << "no reference image " << golden;
    BITMAP info;
    GetObject(reference, sizeof info, &info);
    // The loop below reads both images at the same coordinates, so the sizes must agree first.
    ASSERT_EQ(info.bmWidth, width);
    ASSERT_EQ(info.bmHeight, height);
    HDC const memory = CreateCompatibleDC(0);
    SelectObject(memory, reference);
    int differences = 0;
    // Collects the differing pixels in red at their own positions. It is saved only if there are
    // some.
    Canvas diff(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GetPixel(memory, x, y) != canvas.at(x, y)) {
                ++differences;
                SetPixel(diff.dc(), x, y, RGB(255, 0, 0));
            }
    // Deleting the context releases the reference bitmap, so this comes before the bitmap is
    // deleted.
    DeleteDC(memory);
    DeleteObject(reference);
    if (differences) {
        std::string const diff_path = ::testing::TempDir() + "gdi_scene_diff.png";
        platform::gdi::WritePng(diff.bitmap(), diff_path.c_str());
        ADD_FAILURE() << differences << " pixels differ; drawn: " << actual << ", differences: " << diff_path;
    }
}

} // namespace
