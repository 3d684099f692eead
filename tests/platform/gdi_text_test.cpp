/*
 * Checks text drawing on platform/gdi.h against fixed numbers and single pixels. Measuring tests
 * select a font into the one screen context the process shares, so they put another font back
 * before deleting theirs. Drawing tests use a fresh white Canvas and read it back, most through
 * ink(), which turns coloured pixels into a box that can be compared with a text extent. Expected
 * positions build on the 14-pixel cell and 11-pixel ascent that the first test pins down for the
 * sans face at height -11.
 */
#include "gdi_test_support.h"

#include <cstring>
#include <string>

namespace {

using gdi_test::Canvas;

// Bounding box of the non-white pixels, or an empty rectangle.
RECT ink(Canvas const& canvas, COLORREF paper = RGB(255, 255, 255))
{
    // Starts inside out, with the left and top at the far edges and the right and bottom at 0, so
    // the first pixel found sets all four sides.
    RECT box{canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y) != paper) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // Right and bottom are exclusive, as in any RECT: a single pixel at x = 9 gives
                // left 9 and right 10.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    // A pixel that differs from the paper makes right at least 1, so 0 means none was found and
    // the inside-out box must not be returned.
    if (box.right == 0)
        return {};
    return box;
}

// Strips the folder so the tests don't depend on where fonts are installed. Without a slash rfind
// gives npos, and npos + 1 wraps to 0, which keeps the whole string.
std::string file_name(HFONT font)
{
    std::string const path = platform::gdi::FontFile(font);
    return path.substr(path.rfind('/') + 1);
}

// The faces and sizes the program asks for, with the measurements they must keep: a
// change here moves every control that centres or spaces text.
TEST(Fonts, FacesMapAndMeasureTheSameEverywhere)
{
    struct Case {
        char const* face;
        // Negative heights ask for a character height, positive ones for a whole cell, so -11 can
        // give a cell of 14.
        int height;
        int weight;
        char const* file;
        int cell_height;
        int ascent;
        int zero_width;
        int selection_width; // "Selection: 1.5 sec"
    };
    // The second and third rows expect identical numbers because both names map to one file. Bold
    // keeps the cell of 14 but widens the text from 102 to 114.
    Case const cases[] = {
        {"roman", -10, FW_NORMAL, "DejaVuSerif.ttf", 13, 10, 6, 87},
        {"Helv", -11, FW_NORMAL, "DejaVuSans.ttf", 14, 11, 7, 102},
        {"MS Sans Serif", -11, FW_NORMAL, "DejaVuSans.ttf", 14, 11, 7, 102},
        {"Helv", -11, FW_BOLD, "DejaVuSans-Bold.ttf", 14, 11, 8, 114},
    };
    HDC const dc = Canvas::screen();
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
        HFONT const font = CreateFont(c.height, 0, 0, 0, c.weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
            CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, c.face);
        ASSERT_NE(font, 0);
        EXPECT_EQ(file_name(font), c.file);
        HGDIOBJ const old = SelectObject(dc, font);
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.cell_height);
        EXPECT_EQ(tm.tmAscent, c.ascent);
        // With a cell of 14 and an ascent of 11 the descent has to be 3.
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        // The extent packs the width into the low word and the height into the high word.
        DWORD const zero = GetTextExtent(dc, "0", 1);
        EXPECT_EQ(LOWORD(zero), c.zero_width);
        EXPECT_EQ(HIWORD(zero), c.cell_height);
        EXPECT_EQ(LOWORD(GetTextExtent(dc, "Selection: 1.5 sec", 18)), c.selection_width);
        // The font has to leave the context before it is deleted, and the context outlives this
        // loop.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    // Stock fonts belong to the system, so nothing is deleted here.
    EXPECT_EQ(file_name(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(file_name(static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT))), "DejaVuSans.ttf");
    EXPECT_EQ(file_name(static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT))), "DejaVuSansMono.ttf");
}

TEST(Fonts, ExtentsAddUpAndPositiveHeightsChooseTheCell)
{
    HDC const dc = Canvas::screen();
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    int const a = LOWORD(GetTextExtent(dc, "Mono", 4));
    int const b = LOWORD(GetTextExtent(dc, "Stereo", 6));
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "MonoStereo", 10)), a + b) << "no kerning";
    // An empty string has no width but still reports the full cell height: 14 in the high word, 14
    // * 65536 = 917504 as a number.
    EXPECT_EQ(GetTextExtent(dc, "", 0), static_cast<DWORD>(MAKELONG(0, 14)));
    // A positive height asks for the cell itself, and the checks below accept 14 to 16 rows, never
    // more than requested.
    HFONT const cell = CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
    SelectObject(dc, cell);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_LE(tm.tmHeight, 16);
    EXPECT_GE(tm.tmHeight, 14);
    // Frees the font from the shared context, which would otherwise go on holding a deleted
    // object.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(cell);
}

TEST(Text, TextOutDrawsInsideItsCellCrispAndOpaqueWhenAsked)
{
    Canvas canvas(60, 24);
    SelectObject(canvas.dc(), GetStockObject(ANSI_VAR_FONT));
    // Without a filled background, the ink box measures the glyphs and not their cell.
    SetBkMode(canvas.dc(), TRANSPARENT);
    ASSERT_TRUE(TextOut(canvas.dc(), 5, 4, "Wg", 2));
    DWORD const extent = GetTextExtent(canvas.dc(), "Wg", 2);
    RECT const box = ink(canvas);
    EXPECT_GE(box.left, 5);
    EXPECT_GE(box.top, 4);
    EXPECT_LE(box.right, 5 + LOWORD(extent));
    EXPECT_LE(box.bottom, 4 + HIWORD(extent));
    // The baseline falls after row 14 (4 + 11 = 15) and bottom is exclusive, so a value above 15
    // needs ink in row 15 or lower.
    EXPECT_GT(box.bottom, 4 + 11) << "the descender of g reaches below the baseline";
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            COLORREF const c = canvas.at(x, y);
            ASSERT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << "no anti-aliasing at " << x << "," << y;
        }

    Canvas opaque(60, 24);
    SelectObject(opaque.dc(), GetStockObject(ANSI_VAR_FONT));
    // The background mode is left at the default of a new context, which is opaque, so this colour
    // fills the cell.
    SetBkColor(opaque.dc(), RGB(192, 192, 192));
    TextOut(opaque.dc(), 5, 4, "Wg", 2);
    EXPECT_EQ(opaque.at(5, 4), RGB(192, 192, 192)); // the cell is filled
    EXPECT_EQ(opaque.at(4, 4), RGB(255, 255, 255));
    // The first column past the text's width must stay white, as must the one left of its start.
    EXPECT_EQ(opaque.at(5 + LOWORD(extent), 4), RGB(255, 255, 255));
}

TEST(Text, ExtTextOutFillsAndClipsToItsRectangle)
{
    Canvas canvas(60, 20);
    SelectObject(canvas.dc(), GetStockObject(ANSI_VAR_FONT));
    SetBkColor(canvas.dc(), RGB(192, 192, 192));
    SetTextColor(canvas.dc(), RGB(0, 0, 0));
    RECT const pane{10, 2, 30, 16};
    char const text[] = "Recording everything";
    // Twenty characters starting at x = 12 have 18 columns before the pane ends, so the text must
    // be cut. The columns at 10 and 11 get their colour from the opaque fill alone.
    ExtTextOut(
        canvas.dc(), 12, 2, ETO_OPAQUE | ETO_CLIPPED, &pane, text, static_cast<UINT>(std::strlen(text)), nullptr);
    EXPECT_EQ(canvas.at(10, 2), RGB(192, 192, 192));
    EXPECT_EQ(canvas.at(29, 15), RGB(192, 192, 192));
    // Against white paper the gray fill counts as ink too, so the box equals the pane just when
    // the fill reaches every edge and no glyph passes one.
    RECT const box = ink(canvas, RGB(255, 255, 255));
    EXPECT_EQ(box, pane) << "nothing outside the pane";
    bool inked = false;
    // The box would match with the fill alone, so this looks for at least one black text pixel.
    for (int y = 2; y < 16; ++y)
        for (int x = 10; x < 30; ++x)
            inked = inked || canvas.at(x, y) == RGB(0, 0, 0);
    EXPECT_TRUE(inked);
}

TEST(Text, DrawTextCentresMeasuresAndUnderlinesThePrefix)
{
    Canvas canvas(100, 40);
    HDC const dc = canvas.dc();
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT measure{0, 0, 100, 0};
    // DT_CALCRECT writes the size into the rectangle and draws nothing, so the canvas is still
    // white for the ink test further down.
    int const height = DrawText(dc, "&Paste", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(height, 14);
    EXPECT_EQ(measure.right, LOWORD(GetTextExtent(dc, "Paste", 5))) << "the prefix sign takes no room";
    EXPECT_EQ(measure.bottom, 14);

    RECT cell{0, 0, 100, 40};
    DrawText(dc, "&Paste", -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RECT const box = ink(canvas);
    int const width = measure.right;
    EXPECT_GE(box.left, (100 - width) / 2);
    EXPECT_LE(box.right, (100 - width) / 2 + width);
    // The underline under "P" sits one row below the baseline.
    int const baseline = (40 - 14) / 2 + 11;
    // The 14-row cell starts at (40 - 14) / 2 = 13, which puts the baseline at 24 and the tested
    // pixel in row 25, one column inside the underline.
    EXPECT_EQ(canvas.at((100 - width) / 2 + 1, baseline + 1), RGB(0, 0, 0));

    RECT wrap{0, 0, 60, 0};
    // The result is the height in pixels, not a count of lines: two lines give 28, so more than 14
    // proves a wrap and the remainder proves whole lines.
    int const lines = DrawText(dc, "one two three four", -1, &wrap, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GT(lines, 14);
    EXPECT_EQ(lines % 14, 0);
    EXPECT_LE(wrap.right, 60);
    RECT amp{0, 0, 100, 0};
    // A doubled prefix sign stands for one literal "&", so the width is that of three characters.
    DrawText(dc, "a&&b", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.right, LOWORD(GetTextExtent(dc, "a&b", 3)));
}

TEST(Text, GrayStringShowsHalfOfTheTextPixelsInACheckerboard)
{
    Canvas plain(40, 16);
    Canvas gray(40, 16);
    for (Canvas* c : {&plain, &gray})
        SelectObject(c->dc(), GetStockObject(ANSI_VAR_FONT));
    SetBkMode(plain.dc(), TRANSPARENT);
    TextOut(plain.dc(), 1, 1, "Stop", 4);
    HBRUSH const shadow = CreateSolidBrush(RGB(128, 128, 128));
    // With no output function the data argument is taken as the string itself. The position
    // matches the plain canvas, so both can be compared pixel by pixel.
    ASSERT_TRUE(GrayString(gray.dc(), shadow, nullptr, reinterpret_cast<LPARAM>("Stop"), 4, 1, 1, 0, 0));
    int text = 0, grayed = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x) {
            // The plain drawing serves as the mask that tells which pixels belong to the glyphs.
            bool const inked = plain.at(x, y) == RGB(0, 0, 0);
            COLORREF const g = gray.at(x, y);
            if (!inked) {
                ASSERT_EQ(g, RGB(255, 255, 255)) << x << "," << y;
                continue;
            }
            ++text;
            if (g == RGB(128, 128, 128)) {
                ++grayed;
                // Gray may appear just where x + y is even: (3, 5) may be gray, (3, 4) may not.
                EXPECT_EQ((x + y) % 2, 0);
            }
        }
    // Strokes don't cover both halves of the checkerboard evenly, so the share is bounded between
    // a quarter and the whole and not fixed at half.
    EXPECT_GT(grayed, text / 4);
    EXPECT_LT(grayed, text);
    DeleteObject(shadow);
}

} // namespace
