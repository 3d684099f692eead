/*
 * Exercises a GDI drawing layer through small surfaces whose results can be worked out by hand. A
 * typical test prepares one or more Canvas surfaces, sets pixels, colours or brushes on their
 * contexts, runs a drawing call and compares single pixels or the text from picture(), where '#'
 * is black, '.' is white and '|' separates rows. Screen tests draw through contexts from
 * CreateScreenDC and read back through a separate display context; they share the screen size, so
 * they put the default size back at the end. Brushes and bitmaps are taken out of a context before
 * they are deleted, because a selected object is still in use.
 */
#include "gdi_test_support.h"

#include <array>

namespace {

using gdi_test::Canvas;

// Every ternary code on monochrome surfaces: 8 columns hold the 8 combinations of
// pattern, source and destination, and the result must be the code's truth table.
TEST(RasterOperations, EveryTernaryCodeFollowsItsTruthTable)
{
    // Column i: P = bit 2, S = bit 1, D = bit 0 of i (1 = white).
    WORD pattern_rows[8];
    // Columns 4 to 7 have bit 2 set, so the loop builds 0x0F: four black pixels, then four white
    // ones.
    BYTE pattern_bits = 0;
    for (int i = 0; i < 8; ++i)
        if (i & 4)
            pattern_bits = static_cast<BYTE>(pattern_bits | (0x80 >> i));
    // Scan lines passed to CreateBitmap are padded to 16 bits, hence one WORD per row. The byte
    // lands in the low half, which comes first in memory and holds the eight visible pixels.
    for (auto& row : pattern_rows)
        row = pattern_bits;
    HBITMAP const pattern = CreateBitmap(8, 8, 1, 1, pattern_rows);
    HBRUSH const brush = CreatePatternBrush(pattern);
    Canvas source(8, 1, true);
    Canvas dest(8, 1, true);
    // The source is written once, since BitBlt only reads it. The destination changes with each
    // blit and is set up again for every code.
    for (int i = 0; i < 8; ++i) {
        SetPixel(source.dc(), i, 0, (i & 2) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    SelectObject(dest.dc(), brush);
    for (int code = 0; code < 256; ++code) {
        for (int i = 0; i < 8; ++i)
            SetPixel(dest.dc(), i, 0, (i & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        // The operation index sits in bits 16 to 23 of a raster code. Code 0xCC, for example,
        // becomes 0x00CC0000, whose truth table copies the source.
        DWORD const rop = static_cast<DWORD>(code) << 16;
        ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 8, 1, source.dc(), 0, 0, rop));
        std::string expected;
        // Bit i of the code is the result for column i. For 0xCC (binary 11001100) bits 2, 3, 6
        // and 7 are set, giving "##..##..", the same as the source row.
        for (int i = 0; i < 8; ++i)
            expected += ((code >> i) & 1) ? '.' : '#';
        ASSERT_EQ(dest.picture(), expected) << "code 0x" << std::hex << code;
    }
    // Selecting a stock brush releases the pattern brush, so the deletions that follow work on
    // objects no context holds.
    SelectObject(dest.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(pattern);
}

// Runs raster codes on 24-bit pixels, where the operation applies to each bit of each channel on
// its own. The channel values mix set and clear bits, so a whole-pixel shortcut would give a
// different colour.
TEST(RasterOperations, ColourCodesWorkOnEveryBit)
{
    Canvas source(1, 1);
    Canvas dest(1, 1);
    SetPixel(source.dc(), 0, 0, RGB(0x0F, 0xF0, 0x33));
    struct Case {
        DWORD rop;
        COLORREF dest_before;
        COLORREF expected;
    };
    HBRUSH const brush = CreateSolidBrush(RGB(0x55, 0x55, 0xFF));
    SelectObject(dest.dc(), brush);
    // Worked example for SRCINVERT: 0x0F xor 0xFF is 0xF0, 0xF0 xor 0xFF is 0x0F, and 0x33 xor
    // 0x00 stays 0x33. In the last case red is 0x0F xor 0xAA = 0xA5, and 0x55 leaves 0x05, and xor
    // 0xAA gives 0xAF. Blue has a pattern of 0xFF and so takes the source value 0x33.
    Case const cases[] = {
        {SRCCOPY, RGB(1, 2, 3), RGB(0x0F, 0xF0, 0x33)},
        {SRCINVERT, RGB(0xFF, 0xFF, 0x00), RGB(0xF0, 0x0F, 0x33)},
        {SRCAND, RGB(0x3C, 0x3C, 0xFF), RGB(0x0C, 0x30, 0x33)},
        {PATCOPY, RGB(1, 2, 3), RGB(0x55, 0x55, 0xFF)},
        {DSTINVERT, RGB(0x00, 0x80, 0xFF), RGB(0xFF, 0x7F, 0x00)},
        // D xor (P and (S xor D)): the pattern chooses between source and destination.
        {0x00CA0749, RGB(0xAA, 0xAA, 0xAA), RGB(0xAF, 0xFA, 0x33)},
    };
    for (Case const& c : cases) {
        // The previous case has overwritten the pixel, so each one starts by setting its own
        // destination colour.
        SetPixel(dest.dc(), 0, 0, c.dest_before);
        BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, c.rop);
        EXPECT_EQ(dest.at(0, 0), c.expected) << "rop 0x" << std::hex << c.rop;
    }
    SelectObject(dest.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

// PatBlt has no source context, so a code that depends on the source must fail. BLACKNESS depends
// on neither source nor pattern and goes through.
TEST(RasterOperations, PatBltRefusesCodesThatNeedASource)
{
    Canvas canvas(2, 2);
    EXPECT_FALSE(PatBlt(canvas.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(PatBlt(canvas.dc(), 0, 0, 2, 2, BLACKNESS));
    EXPECT_EQ(canvas.picture(), "##|##");
}

// The waveform view copies its monochrome bitmap in three strips with different colours.
TEST(ColourConversion, MonochromeSourceTakesBackgroundAndTextColours)
{
    // The expected colours rely on a new monochrome canvas being white, as only its top row is
    // blackened here.
    Canvas wave(6, 2, true);
    PatBlt(wave.dc(), 0, 0, 6, 1, BLACKNESS); // top row black, bottom row white
    Canvas view(6, 2);
    SetBkColor(view.dc(), RGB(255, 255, 255));
    SetTextColor(view.dc(), RGB(0, 0, 0));
    BitBlt(view.dc(), 0, 0, 2, 2, wave.dc(), 0, 0, SRCCOPY);
    BitBlt(view.dc(), 4, 0, 2, 2, wave.dc(), 4, 0, SRCCOPY);
    // The colours are read from the destination context at the time of each blit. Changing them
    // here affects the middle strip (columns 2 and 3) and leaves the strips already copied alone.
    SetBkColor(view.dc(), RGB(0, 0, 128));
    SetTextColor(view.dc(), RGB(255, 255, 255));
    BitBlt(view.dc(), 2, 0, 2, 2, wave.dc(), 2, 0, SRCCOPY);
    EXPECT_EQ(view.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(view.at(0, 1), RGB(255, 255, 255));
    EXPECT_EQ(view.at(2, 0), RGB(255, 255, 255)); // black in the bitmap: the text colour
    EXPECT_EQ(view.at(3, 1), RGB(0, 0, 128));     // white in the bitmap: the background colour
    EXPECT_EQ(view.at(5, 0), RGB(0, 0, 0));
}

// Checks the opposite conversion, from colour to monochrome. The background colour of the source
// context decides: an equal pixel becomes white and any other becomes black, however bright it is.
TEST(ColourConversion, ColourSourceBecomesWhiteWhereItMatchesItsBackground)
{
    Canvas colour(3, 1);
    SetPixel(colour.dc(), 0, 0, RGB(192, 192, 192));
    // Pure white differs from the background colour 192, 192, 192, so it turns black. A conversion
    // by brightness would give a white pixel here and fail.
    SetPixel(colour.dc(), 1, 0, RGB(255, 255, 255));
    SetPixel(colour.dc(), 2, 0, RGB(0, 0, 128));
    SetBkColor(colour.dc(), RGB(192, 192, 192));
    Canvas mono(3, 1, true);
    BitBlt(mono.dc(), 0, 0, 3, 1, colour.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(mono.picture(), ".##");
}

// Without a source bitmap there is no background match to make, so a solid brush is reduced by
// brightness: 192, 192, 192 fills white, while 0, 0, 128 fills black.
TEST(ColourConversion, SolidColoursOnMonochromeGoToTheNearerOfBlackAndWhite)
{
    Canvas mono(3, 1, true);
    RECT r{0, 0, 1, 1};
    HBRUSH const light = CreateSolidBrush(RGB(192, 192, 192));
    HBRUSH const dark = CreateSolidBrush(RGB(0, 0, 128));
    FillRect(mono.dc(), &r, dark);
    r = {1, 0, 2, 1};
    FillRect(mono.dc(), &r, light);
    r = {2, 0, 3, 1};
    FillRect(mono.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(mono.picture(), "#.#");
    DeleteObject(light);
    DeleteObject(dark);
}

// The disabled bitmap: halftone brush with white background and black text colour, the
// bitmap combined by 0xCA0749 over a face-coloured area shows every second pixel.
TEST(PatternBrushes, HalftoneShowsEveryOtherPixelOfTheBitmap)
{
    // The brush is monochrome, so its two colours come from the context it draws on. White as
    // background and black as text turn its bits into all ones and all zeros, which makes the code
    // below a clean choice between source and destination.
    HBRUSH const halftone = gdi_test::make_halftone_brush();
    Canvas picture(4, 2);
    PatBlt(picture.dc(), 0, 0, 4, 2, BLACKNESS);
    Canvas face(4, 2);
    HBRUSH const face_brush = CreateSolidBrush(RGB(192, 192, 192));
    RECT all{0, 0, 4, 2};
    FillRect(face.dc(), &all, face_brush);
    SetBkColor(face.dc(), RGB(255, 255, 255));
    SetTextColor(face.dc(), RGB(0, 0, 0));
    SelectObject(face.dc(), halftone);
    BitBlt(face.dc(), 0, 0, 4, 2, picture.dc(), 0, 0, 0x00CA0749);
    // Row 0 of the pattern is 0xAA: white (1) at even columns, where the bitmap shows.
    EXPECT_EQ(face.at(0, 0), RGB(0, 0, 0));
    // Column 1 has a pattern bit of 0, so D xor (0 and (S xor D)) leaves the face colour. Row 1
    // has the opposite phase: the bitmap shows at column 1 and not at column 0.
    EXPECT_EQ(face.at(1, 0), RGB(192, 192, 192));
    EXPECT_EQ(face.at(0, 1), RGB(192, 192, 192));
    EXPECT_EQ(face.at(1, 1), RGB(0, 0, 0));
    SelectObject(face.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(halftone);
    DeleteObject(face_brush);
}

// Fills with the halftone brush under two colours that are neither black nor white. Set pattern
// bits take the background colour and clear bits the text colour, the same rule as for a
// monochrome source bitmap.
TEST(PatternBrushes, MonochromePatternTakesTheDestinationColours)
{
    HBRUSH const halftone = gdi_test::make_halftone_brush();
    Canvas canvas(2, 2);
    SetBkColor(canvas.dc(), RGB(192, 192, 192));
    SetTextColor(canvas.dc(), RGB(0, 0, 128));
    RECT r{0, 0, 2, 2};
    FillRect(canvas.dc(), &r, halftone);
    EXPECT_EQ(canvas.at(0, 0), RGB(192, 192, 192));
    EXPECT_EQ(canvas.at(1, 0), RGB(0, 0, 128));
    EXPECT_EQ(canvas.at(0, 1), RGB(0, 0, 128));
    DeleteObject(halftone);
}

TEST(PatternBrushes, PatternIsAlignedToTheContextOrigin)
{
    HBRUSH const halftone = gdi_test::make_halftone_brush();
    // Two screen contexts whose origins differ by one pixel see the pattern shifted with them.
    ASSERT_TRUE(platform::gdi::SetScreenSize(64, 32));
    // The origins lie 11 columns apart, an odd distance, while the pattern repeats every 2
    // columns. A pattern anchored to the screen would have opposite phases at columns 10 and 21,
    // and the comparison below would fail.
    HDC const a = platform::gdi::CreateScreenDC({10, 10});
    HDC const b = platform::gdi::CreateScreenDC({21, 10});
    RECT r{0, 0, 4, 1};
    FillRect(a, &r, halftone);
    FillRect(b, &r, halftone);
    HDC const screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(screen, 10 + x, 10), GetPixel(screen, 21 + x, 10)) << x;
    EXPECT_EQ(GetPixel(screen, 10, 10), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(screen, 11, 10), RGB(0, 0, 0));
    DeleteDC(a);
    DeleteDC(b);
    DeleteDC(screen);
    DeleteObject(halftone);
    // The screen size outlives the test, so the default is put back for tests that run later.
    platform::gdi::SetScreenSize(platform::gdi::kDefaultScreenWidth, platform::gdi::kDefaultScreenHeight);
}

TEST(Outlines, FrameWithCornersLeftOutAsTheControlsDrawIt)
{
    Canvas canvas(5, 4);
    HBRUSH const frame = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    SelectObject(canvas.dc(), frame);
    int const l = 0, t = 0, r = 5, b = 4, w = r - l, h = b - t;
    // The horizontal bars start one column in and are two shorter than the width; the vertical
    // bars do the same by rows. With w = 5 and h = 4 that is 3 pixels across and 2 down, so no bar
    // touches a corner.
    PatBlt(canvas.dc(), l + 1, t, w - 2, 1, PATCOPY);
    PatBlt(canvas.dc(), l + 1, b - 1, w - 2, 1, PATCOPY);
    PatBlt(canvas.dc(), l, t + 1, 1, h - 2, PATCOPY);
    PatBlt(canvas.dc(), r - 1, t + 1, 1, h - 2, PATCOPY);
    EXPECT_EQ(canvas.picture(), ".###.|#...#|#...#|.###.");
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
}

TEST(Outlines, FrameRectRectangleAndLines)
{
    Canvas canvas(5, 4);
    RECT r{0, 0, 5, 4};
    FrameRect(canvas.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(canvas.picture(), "#####|#...#|#...#|#####");

    Canvas rect(5, 4);
    SelectObject(rect.dc(), GetStockObject(BLACK_BRUSH));
    // The null pen takes the border away and leaves the fill by the black brush. The box 0, 0, 4,
    // 3 then covers columns 0 to 2 and rows 0 and 1.
    SelectObject(rect.dc(), GetStockObject(NULL_PEN));
    Rectangle(rect.dc(), 0, 0, 4, 3); // without a pen: one row and column smaller
    EXPECT_EQ(rect.picture(), "###..|###..|.....|.....");
    SelectObject(rect.dc(), GetStockObject(WHITE_BRUSH));
    SelectObject(rect.dc(), GetStockObject(BLACK_PEN));

    Canvas line(6, 3);
    MoveTo(line.dc(), 0, 1);
    LineTo(line.dc(), 6, 1); // the end point is left out, here beyond the bitmap
    MoveTo(line.dc(), 0, 0);
    LineTo(line.dc(), 3, 0);
    EXPECT_EQ(line.picture(), "###...|######|......");
    // The current position moves to the end point although that pixel is not drawn. It is packed
    // with x in the low word and y in the high word.
    EXPECT_EQ(GetCurrentPosition(line.dc()), static_cast<DWORD>(MAKELONG(3, 0)));
}

TEST(Clipping, IntersectClipRectSaveAndRestore)
{
    Canvas canvas(4, 3);
    // SaveDC returns the depth of the saved state, so the first save on this context gives 1.
    int const level = SaveDC(canvas.dc());
    EXPECT_EQ(level, 1);
    EXPECT_EQ(IntersectClipRect(canvas.dc(), 1, 1, 3, 3), SIMPLEREGION);
    // Set after the save so that the restore can be seen to bring back the background colour as
    // well as the clip region.
    SetBkColor(canvas.dc(), RGB(1, 2, 3));
    PatBlt(canvas.dc(), 0, 0, 4, 3, BLACKNESS);
    RECT box;
    EXPECT_EQ(GetClipBox(canvas.dc(), &box), SIMPLEREGION);
    // Right and bottom edges are exclusive: the clip covers columns 1 and 2 and rows 1 and 2, the
    // four pixels blackened below.
    EXPECT_EQ(box, (RECT{1, 1, 3, 3}));
    // A negative argument counts back from the newest save, so -1 undoes the latest one. It also
    // removes that level, which is why asking for level 1 further down fails.
    EXPECT_TRUE(RestoreDC(canvas.dc(), -1));
    EXPECT_EQ(GetBkColor(canvas.dc()), RGB(255, 255, 255));
    EXPECT_EQ(canvas.picture(), "....|.##.|.##.");
    PatBlt(canvas.dc(), 3, 0, 1, 1, BLACKNESS); // the clip is gone
    EXPECT_EQ(canvas.picture(), "...#|.##.|.##.");
    EXPECT_FALSE(RestoreDC(canvas.dc(), 1)); // no such level any more
    RECT const inside{1, 1, 2, 2};
    EXPECT_TRUE(RectVisible(canvas.dc(), &inside));
    // The new clip is the single pixel (3, 0), which shares nothing with the rectangle from (1, 1)
    // to (2, 2).
    IntersectClipRect(canvas.dc(), 3, 0, 4, 1);
    EXPECT_FALSE(RectVisible(canvas.dc(), &inside));
}

TEST(Clipping, ScreenContextsDrawOnlyInsideTheirVisibleRectangles)
{
    ASSERT_TRUE(platform::gdi::SetScreenSize(16, 8));
    // These rectangles are in screen coordinates, not relative to the context origin: the first
    // starts at the origin (2, 2) itself and covers a 2 x 2 block, the second is the one pixel (6,
    // 2).
    RECT const visible[] = {{2, 2, 4, 4}, {6, 2, 7, 3}};
    HDC const window = platform::gdi::CreateScreenDC({2, 2}, visible);
    // The fill reaches from screen (2, 2) past the bottom of the 8-row screen, so the untouched
    // pixels below are kept by clipping and not by the size of the fill.
    PatBlt(window, 0, 0, 10, 10, BLACKNESS);
    HDC const screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetPixel(screen, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(screen, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(screen, 6, 2), RGB(0, 0, 0));
    // Column 5 lies in the gap between the two rectangles, and (4, 4) is just past the exclusive
    // corner of the first. Clipping to their common bounding box would blacken (5, 2).
    EXPECT_NE(GetPixel(screen, 5, 2), RGB(0, 0, 0));
    EXPECT_NE(GetPixel(screen, 4, 4), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(window, 0, 0), RGB(0, 0, 0)); // logical (0, 0) is screen (2, 2)
    DeleteDC(window);
    DeleteDC(screen);
    platform::gdi::SetScreenSize(platform::gdi::kDefaultScreenWidth, platform::gdi::kDefaultScreenHeight);
}

TEST(Mapping, AnisotropicExtentsScaleDrawing)
{
    Canvas canvas(8, 4);
    // The mode comes first, because extents set under a fixed mode such as MM_TEXT have no effect.
    SetMapMode(canvas.dc(), MM_ANISOTROPIC);
    SetWindowOrg(canvas.dc(), 10, 0);
    SetWindowExt(canvas.dc(), 4, 2);
    SetViewportExt(canvas.dc(), 8, 4);
    // Device x is (11 - 10) * 8 / 4 = 2, and one logical unit is 2 pixels wide and 2 high, so the
    // fill covers columns 2 and 3 of rows 0 and 1. The point (12, 1) maps to (4, 2) in the same
    // way.
    PatBlt(canvas.dc(), 11, 0, 1, 1, BLACKNESS);
    POINT p{12, 1};
    LPtoDP(canvas.dc(), &p, 1);
    EXPECT_EQ(p, (POINT{4, 2}));
    SetMapMode(canvas.dc(), MM_TEXT);
    SetWindowOrg(canvas.dc(), 0, 0);
    EXPECT_EQ(canvas.picture(0, 0, 8, 2), "..##....|..##....");
    EXPECT_EQ(SetMapMode(canvas.dc(), 5), 0); // modes the layer does not have are refused
}

TEST(Stretching, ModesCombineTheDroppedPixels)
{
    // Shrinking "#." to one pixel: AND keeps black, OR keeps white, delete keeps the first.
    Canvas source(2, 1, true);
    // White is 1 and black is 0, so the pair is 1, 0: AND gives 0 (black), OR gives 1 (white), and
    // keeping the first pixel gives white.
    SetPixel(source.dc(), 0, 0, RGB(255, 255, 255));
    SetPixel(source.dc(), 1, 0, RGB(0, 0, 0));
    struct Case {
        int mode;
        char expected;
    };
    for (Case const c : {Case{BLACKONWHITE, '#'}, Case{WHITEONBLACK, '.'}, Case{COLORONCOLOR, '.'}}) {
        Canvas dest(1, 1, true);
        SetStretchBltMode(dest.dc(), c.mode);
        StretchBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 2, 1, SRCCOPY);
        EXPECT_EQ(dest.picture(), std::string(1, c.expected)) << c.mode;
    }
    Canvas grown(4, 2, true);
    // Growing doubles each source column and repeats the single row, so white, black becomes two
    // white and two black columns on both rows.
    StretchBlt(grown.dc(), 0, 0, 4, 2, source.dc(), 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(grown.picture(), "..##|..##");
    StretchBlt(grown.dc(), 3, 0, -4, 2, source.dc(), 0, 0, 2, 1, SRCCOPY); // mirrored, from x = 3 leftwards
    EXPECT_EQ(grown.picture(), "##..|##..");
}

TEST(Objects, SelectionDeletionAndInformation)
{
    HBITMAP const mono = CreateBitmap(10, 16, 1, 1, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObject(mono, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 10);
    EXPECT_EQ(info.bmHeight, 16);
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // Ten 1-bit pixels need 2 bytes, which is already a multiple of the 16-bit row alignment.
    EXPECT_EQ(info.bmWidthBytes, 2);

    HDC const a = CreateCompatibleDC(0);
    HDC const b = CreateCompatibleDC(0);
    // A new memory context already holds a bitmap. Its handle is kept so that it can be selected
    // again later, which is how the tested bitmap is released.
    HGDIOBJ const first = SelectObject(a, mono);
    EXPECT_NE(first, 0);
    EXPECT_EQ(SelectObject(b, mono), 0) << "a bitmap is selected into one context at a time";
    EXPECT_FALSE(DeleteObject(mono)) << "a selected bitmap is not deleted";
    // A memory context with a monochrome bitmap makes monochrome compatible bitmaps.
    HBITMAP const compatible = CreateCompatibleBitmap(a, 4, 4);
    GetObject(compatible, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    HBITMAP const colour = CreateCompatibleBitmap(Canvas::screen(), 4, 4);
    GetObject(colour, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 24);
    // Selecting the earlier bitmap returns the one it replaces and ends its use, so the deletion
    // refused above now succeeds.
    EXPECT_EQ(SelectObject(a, first), mono);
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_TRUE(DeleteObject(compatible));
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects ignore deletion";
    EXPECT_NE(GetObjectType(GetStockObject(WHITE_BRUSH)), 0u);
    // The handle is dead after the deletion, and a query on it reports 0 bytes instead of old
    // data.
    EXPECT_EQ(GetObject(mono, sizeof info, &info), 0);
    EXPECT_EQ(SelectObject(a, 0x7777), 0);
    DeleteDC(a);
    DeleteDC(b);
}

// Follows bitmap ownership through a save and a restore. A saved state keeps its bitmap in use
// even while another is selected, and restoring swaps them: the newer bitmap becomes free and the
// saved one is in use again.
TEST(Objects, RestoreDcGivesBackTheBitmapsSelectedAfterTheSave)
{
    HBITMAP const a = CreateBitmap(2, 2, 1, 1, nullptr);
    HBITMAP const b = CreateBitmap(2, 2, 1, 1, nullptr);
    HDC const dc = CreateCompatibleDC(0);
    HGDIOBJ const first = SelectObject(dc, a);
    SaveDC(dc);
    EXPECT_EQ(SelectObject(dc, b), a);
    EXPECT_FALSE(DeleteObject(a)) << "still held by the saved state";
    RestoreDC(dc, -1);
    EXPECT_TRUE(DeleteObject(b)) << "b was released by the restore";
    HDC const other = CreateCompatibleDC(0);
    EXPECT_EQ(SelectObject(other, a), 0) << "a is selected again";
    // Puts the original bitmap back in the context, which frees the tested one for the second
    // context on the next line.
    SelectObject(dc, first);
    EXPECT_NE(SelectObject(other, a), 0);
    // The second context still has the bitmap selected. Deleting the context releases it, so the
    // final deletion can succeed.
    DeleteDC(other);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(a));
}

TEST(Objects, NothingLeaksAcrossADrawingSession)
{
    // Counted before the inner scope opens. The canvas is destroyed when that scope ends, so its
    // objects must be gone by the time of the second count.
    std::size_t const before = gdi_test::live_objects();
    {
        Canvas canvas(8, 8);
        HBRUSH const halftone = gdi_test::make_halftone_brush();
        RECT r{0, 0, 8, 8};
        FrameRect(canvas.dc(), &r, halftone);
        // With no output function the data argument is taken as the string itself, and a width and
        // height of 0 have the size measured from the text. Temporary objects made on the way
        // would show up in the count.
        GrayString(canvas.dc(), 0, nullptr, reinterpret_cast<LPARAM>("Hi"), 2, 0, 0, 0, 0);
        DeleteObject(halftone);
    }
    EXPECT_EQ(platform::gdi::test::LiveObjectCount(), before);
}

TEST(SystemColours, ClassicLightGrayScheme)
{
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), RGB(0, 0, 0));
    EXPECT_EQ(GetDeviceCaps(Canvas::screen(), LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(Canvas::screen(), LOGPIXELSY), 96);
    // A system colour index + 1 fills with that colour.
    Canvas canvas(1, 1);
    RECT r{0, 0, 1, 1};
    // The offset of 1 keeps colour index 0 distinct from a null brush handle.
    FillRect(canvas.dc(), &r, static_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
    EXPECT_EQ(canvas.at(0, 0), RGB(128, 128, 128));
}

TEST(Icons, MaskKeepsTheBackgroundAndTheImageIsDrawnOver)
{
    // 2 x 1: left pixel transparent (mask 1, image 0), right pixel opaque red.
    BYTE const mask[2] = {0x80, 0};
    // Mask rows are padded to 16 bits, so one row takes 2 bytes; two 24-bit pixels take 6 bytes
    // and need no padding. On the left, the green is kept by the mask and xor 0 changes nothing.
    // On the right, the mask clears the pixel and xor with 0, 0, 255 leaves red.
    BYTE const xor_bits[6] = {0, 0, 0, 0, 0, 0xFF}; // blue, green, red per pixel
    HICON const icon = CreateIcon(0, 2, 1, 1, 24, mask, xor_bits);
    ASSERT_NE(icon, 0);
    Canvas canvas(2, 1);
    SetPixel(canvas.dc(), 0, 0, RGB(0, 128, 0));
    EXPECT_TRUE(DrawIcon(canvas.dc(), 0, 0, icon));
    EXPECT_EQ(canvas.at(0, 0), RGB(0, 128, 0));
    EXPECT_EQ(canvas.at(1, 0), RGB(255, 0, 0));
    EXPECT_TRUE(DestroyIcon(icon));
}

} // namespace
