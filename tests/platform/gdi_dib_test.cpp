/*
 * Builds device-independent bitmaps byte by byte and checks how the GDI layer reads, writes, draws
 * and refuses them. make_dib lays out a packed block, CreateBitmapFromPackedDib turns it into a
 * bitmap, and pixels are read back through a memory context or a Canvas. The round trips continue
 * through CreatePackedDib, whose block goes to the same reader again or is checked byte by byte.
 * Rows are stored bottom first, so expected pixels run in the opposite order to the row bytes. A
 * bitmap has to leave its context, by reselection or by DeleteDC, before it is deleted.
 */
#include "gdi_test_support.h"

#include <cstring>
#include <vector>

namespace {

using gdi_test::Canvas;

// A packed DIB built byte by byte: header, colour table, rows.
std::vector<BYTE> make_dib(
    int width, int height, int bits, bool core, std::vector<COLORREF> const& colors, std::vector<BYTE> const& rows)
{
    // The values are written as given, wrong ones included, and no padding is added: the caller
    // supplies rows already filled up to 4 bytes.
    std::vector<BYTE> out;
    // Low byte first; put32 likewise writes the low word first.
    auto put16 = [&out](unsigned v) {
        out.push_back(static_cast<BYTE>(v));
        out.push_back(static_cast<BYTE>(v >> 8));
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The core header is 12 bytes with 16-bit sizes and has no colour count, so a reader must
    // assume a full table. The info header is 40 bytes with 32-bit sizes and states its count.
    if (core) {
        put32(12);
        put16(static_cast<unsigned>(width));
        put16(static_cast<unsigned>(height));
        put16(1);
        put16(static_cast<unsigned>(bits));
    } else {
        put32(40);
        put32(static_cast<unsigned>(width));
        put32(static_cast<unsigned>(height));
        put16(1);
        put16(static_cast<unsigned>(bits));
        // The six DWORDs after the bit count, at offsets 16 to 36. Index 4 lands at 16 + 4 * 4 =
        // 32, the number of colours used; the others, compression among them, stay 0.
        for (int i = 0; i < 6; ++i)
            put32(i == 4 ? static_cast<unsigned>(colors.size()) : 0);
    }
    for (COLORREF c : colors) {
        // Colour entries are stored blue, green, red. An info table adds a fourth, reserved byte;
        // a core table has three.
        out.push_back(GetBValue(c));
        out.push_back(GetGValue(c));
        out.push_back(GetRValue(c));
        if (!core)
            out.push_back(0);
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// These four are in the standard 16-colour table, which is why even the 4-bit round trip can be
// compared exactly.
COLORREF const kRed = RGB(255, 0, 0), kGreen = RGB(0, 128, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

// The same 3 x 2 picture at every depth and both header kinds: top row red, green, blue;
// bottom row white, red, white. Rows are stored bottom first, padded to 4 bytes.
struct DibCase {
    char const* name;
    int bits;
    bool core;
    std::vector<COLORREF> colors;
    std::vector<BYTE> rows;
};

std::vector<DibCase> dib_cases()
{
    // Positions in this table are the pixel values in the rows. At 4 bits, 0x12 0x30 reads 1, 2,
    // 3: red, green, blue, the top row. 0x01 0x00 reads 0, 1, 0: white, red, white, the bottom
    // row.
    std::vector<COLORREF> const four{kWhite, kRed, kGreen, kBlue};
    // The core case fills its table up to 16 entries because its header cannot say that there are
    // fewer.
    return {
        {"4-bit info", 4, false, four, {0x01, 0x00, 0, 0, 0x12, 0x30, 0, 0}},
        {"4-bit core", 4, true, std::vector<COLORREF>{kWhite, kRed, kGreen, kBlue, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            {0x01, 0x00, 0, 0, 0x12, 0x30, 0, 0}},
        {"8-bit info", 8, false, four, {0, 1, 0, 0, 1, 2, 3, 0}},
        {"24-bit info", 24, false, {},
            {255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 128, 0, 255, 0, 0, 0, 0, 0}},
    };
}

void expect_picture(HDC dc, HBITMAP bitmap)
{
    HDC const memory = CreateCompatibleDC(dc);
    HGDIOBJ const old = SelectObject(memory, bitmap);
    EXPECT_EQ(GetPixel(memory, 0, 0), kRed);
    EXPECT_EQ(GetPixel(memory, 1, 0), kGreen);
    EXPECT_EQ(GetPixel(memory, 2, 0), kBlue);
    EXPECT_EQ(GetPixel(memory, 0, 1), kWhite);
    EXPECT_EQ(GetPixel(memory, 1, 1), kRed);
    EXPECT_EQ(GetPixel(memory, 2, 1), kWhite);
    // Puts the old bitmap back, since the caller deletes `bitmap` afterwards and a selected one
    // must not be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
}

TEST(Dibs, EveryDepthAndHeaderKindReadsAndRoundTrips)
{
    HDC const screen = Canvas::screen();
    for (DibCase const& c : dib_cases()) {
        SCOPED_TRACE(c.name);
        auto dib = make_dib(3, 2, c.bits, c.core, c.colors, c.rows);
        platform::gdi::PackedDibLayout layout;
        ASSERT_TRUE(platform::gdi::CheckPackedDib(dib.data(), static_cast<DWORD>(dib.size()), &layout));
        // Rows are rounded up to 4 bytes: three pixels take 9 bytes at 24 bits, giving 12; at 4
        // and 8 bits they take 2 and 3, giving 4.
        EXPECT_EQ(layout.row_bytes, c.bits == 24 ? 12u : 4u);
        HBITMAP const bitmap = platform::gdi::CreateBitmapFromPackedDib(0, dib.data(), static_cast<DWORD>(dib.size()));
        ASSERT_NE(bitmap, 0);
        expect_picture(screen, bitmap);
        // Back to a DIB at each depth; colours of the standard tables survive exactly.
        for (int bits : {4, 8, 24}) {
            HGLOBAL const block = platform::gdi::CreatePackedDib(0, bitmap, bits);
            ASSERT_NE(block, 0) << bits;
            auto const* packed = static_cast<BYTE const*>(GlobalLock(block));
            auto const* header = reinterpret_cast<BITMAPINFOHEADER const*>(packed);
            EXPECT_EQ(header->biSize, 40u);
            EXPECT_EQ(header->biBitCount, bits);
            // Two rows of 12 bytes at 24 bits, two rows of 4 at the other depths.
            EXPECT_EQ(header->biSizeImage, static_cast<DWORD>(bits == 24 ? 24 : 8));
            // Must run while the block is locked. The block is freed before the new bitmap is
            // examined, so that bitmap has to hold pixels of its own.
            HBITMAP const again = platform::gdi::CreateBitmapFromPackedDib(0, packed, GlobalSize(block));
            GlobalUnlock(block);
            GlobalFree(block);
            ASSERT_NE(again, 0);
            expect_picture(screen, again);
            DeleteObject(again);
        }
        DeleteObject(bitmap);
    }
}

TEST(Dibs, MonochromeRoundTripAndIconMaskRowsIgnored)
{
    // 8 x 2 monochrome, colour table black and white, then two mask rows that must be ignored.
    auto dib =
        make_dib(8, 2, 1, false, {RGB(0, 0, 0), kWhite}, {0xF0, 0, 0, 0, 0x0F, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0});
    HBITMAP const bitmap = platform::gdi::CreateBitmapFromPackedDib(0, dib.data(), static_cast<DWORD>(dib.size()));
    ASSERT_NE(bitmap, 0);
    BITMAP info;
    GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmHeight, 2);
    Canvas canvas(8, 2);
    HDC const memory = CreateCompatibleDC(0);
    SelectObject(memory, bitmap);
    // Copying from monochrome to colour paints 0 bits in the text colour and 1 bits in the
    // background colour, here black and white. The second stored row, 0x0F, is the top one and
    // gives "####....".
    BitBlt(canvas.dc(), 0, 0, 8, 2, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(canvas.picture(), "####....|....####"); // bottom row stored first
    DeleteDC(memory);

    HGLOBAL const block = platform::gdi::CreatePackedDib(0, bitmap, 1);
    ASSERT_NE(block, 0);
    auto const* packed = static_cast<BYTE const*>(GlobalLock(block));
    // Header, two colours of 4 bytes, two rows of 4 bytes: 56 in all, with no trace of the mask
    // rows. The rows therefore start at byte 48.
    EXPECT_EQ(GlobalSize(block), 40u + 8u + 8u);
    EXPECT_EQ(packed[48], 0xF0);
    EXPECT_EQ(packed[52], 0x0F);
    GlobalUnlock(block);
    GlobalFree(block);
    DeleteObject(bitmap);
}

TEST(Dibs, GetDibitsFillsTheHeaderAndOnlyTheRowsAsked)
{
    HBITMAP const bitmap = CreateCompatibleBitmap(Canvas::screen(), 5, 3);
    // BITMAPINFO declares a single colour; this puts room for a full table of 256 behind the
    // header.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info{};
    info.header.biSize = 40;
    // With no bit count set and a null buffer the call is a query: it fills in the header and
    // copies no rows.
    EXPECT_EQ(
        GetDIBits(Canvas::screen(), bitmap, 0, 3, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1);
    EXPECT_EQ(info.header.biWidth, 5);
    EXPECT_EQ(info.header.biHeight, 3);
    EXPECT_EQ(info.header.biBitCount, 24);
    // Five pixels take 15 bytes, padded to 16, times three rows.
    EXPECT_EQ(info.header.biSizeImage, 48u);
    std::vector<BYTE> rows(48, 0xEE);
    // Reuses the header filled in by the query as the format wanted. Row 1 lands at the start of
    // the buffer, not at the offset it would have in the whole picture.
    EXPECT_EQ(
        GetDIBits(Canvas::screen(), bitmap, 1, 1, rows.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
        1);
    EXPECT_EQ(rows[0], 0);     // the one row asked for, black
    EXPECT_EQ(rows[16], 0xEE); // the next one untouched
    DeleteObject(bitmap);
}

TEST(Dibs, SetDibitsToDeviceCopiesTheSourceRectangle)
{
    auto dib = make_dib(3, 2, 24, false, {},
        {255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 128, 0, 255, 0, 0, 0, 0, 0});
    Canvas canvas(4, 3);
    auto const* info = reinterpret_cast<BITMAPINFO const*>(dib.data());
    // Source (1, 0) 2 x 1 in DIB coordinates: the bottom row's red and white.
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc(), 2, 1, 2, 1, 1, 0, 0, 2, dib.data() + 40, info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(canvas.at(2, 1), kRed);
    EXPECT_EQ(canvas.at(3, 1), kWhite);
    EXPECT_EQ(canvas.at(1, 1), kWhite);
    // Draws the whole picture upright at the origin, so the row stored last ends up at the top.
    EXPECT_TRUE(platform::gdi::DrawPackedDib(canvas.dc(), 0, 0, dib.data(), static_cast<DWORD>(dib.size())));
    EXPECT_EQ(canvas.at(0, 0), kRed);
    EXPECT_EQ(canvas.at(2, 0), kBlue);
}

// Malformed pictures are refused before anything is read from their rows.
TEST(Dibs, MalformedHeadersAreRefused)
{
    // 40 bytes of header, 8 of colours and 8 of rows: 56 bytes, against which the cases below are
    // measured.
    auto good = make_dib(3, 2, 8, false, {kRed, kGreen}, std::vector<BYTE>(8, 0));
    // Patches a copy, so `good` stays intact for the next case and for the check after the loop.
    auto with = [&good](std::size_t offset, std::vector<BYTE> bytes) {
        auto copy = good;
        std::memcpy(copy.data() + offset, bytes.data(), bytes.size());
        return copy;
    };
    struct Case {
        char const* name;
        std::vector<BYTE> dib;
    };
    // Each patch breaks one rule. A count of 255 colours needs 1020 bytes of table in a 56-byte
    // block; 257 is one more than 8 bits can index. Width 0x7FFF gives rows of 32768 bytes, and
    // two of them make 65536, which is 0 in 16 bits.
    std::vector<Case> const cases{
        {"header size 20", with(0, {20, 0, 0, 0})},
        {"header size beyond the block", with(0, {0xFF, 0xFF, 0, 0})},
        {"zero width", with(4, {0, 0, 0, 0})},
        {"negative width", with(4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge width", with(4, {0, 0, 0, 0x10})},
        {"huge height", with(8, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"two planes", with(12, {2, 0})},
        {"2 bits per pixel", with(14, {2, 0})},
        {"32 bits per pixel", with(14, {32, 0})},
        {"run-length compression", with(16, {1, 0, 0, 0})},
        {"more colours than the depth has", with(32, {1, 1, 0, 0})},
        {"colour count past the block", with(32, {0xFF, 0, 0, 0})},
        {"rows cut short", std::vector<BYTE>(good.begin(), good.end() - 1)},
        {"header cut short", std::vector<BYTE>(good.begin(), good.begin() + 30)},
        {"overflowing size", with(4, {0xFF, 0x7F, 0, 0})},
    };
    for (Case const& c : cases) {
        EXPECT_FALSE(platform::gdi::CheckPackedDib(c.dib.data(), static_cast<DWORD>(c.dib.size()), nullptr)) << c.name;
        EXPECT_EQ(platform::gdi::CreateBitmapFromPackedDib(0, c.dib.data(), static_cast<DWORD>(c.dib.size())), 0)
            << c.name;
    }
    // The unpatched block passes, so the refusals above come from the patches. A null layout is
    // accepted when the measurements are not wanted.
    EXPECT_TRUE(platform::gdi::CheckPackedDib(good.data(), static_cast<DWORD>(good.size()), nullptr));
    // The unsized functions still refuse what the header alone shows to be wrong.
    auto bad = with(14, {3, 0});
    // These calls take pointers without a length. The rows start at 48, after the header and two
    // colours.
    EXPECT_EQ(CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER const*>(bad.data()), CBM_INIT, bad.data() + 48,
                  reinterpret_cast<BITMAPINFO const*>(bad.data()), DIB_RGB_COLORS),
        0);
    // The header is the good one here; it is the DIB_PAL_COLORS usage that is refused.
    EXPECT_EQ(CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER const*>(good.data()), CBM_INIT, good.data() + 48,
                  reinterpret_cast<BITMAPINFO const*>(good.data()), DIB_PAL_COLORS),
        0);
}

TEST(Dibs, PixelIndicesBeyondTheColourTableAreBlack)
{
    // Colour 7 would sit at byte 40 + 7 * 4 = 68 of a 48-byte block, so the index must be checked
    // against the table before it is looked up.
    auto dib = make_dib(2, 1, 8, false, {kRed}, {0, 7, 0, 0});
    HBITMAP const bitmap = platform::gdi::CreateBitmapFromPackedDib(0, dib.data(), static_cast<DWORD>(dib.size()));
    ASSERT_NE(bitmap, 0);
    HDC const memory = CreateCompatibleDC(0);
    SelectObject(memory, bitmap);
    EXPECT_EQ(GetPixel(memory, 0, 0), kRed);
    EXPECT_EQ(GetPixel(memory, 1, 0), RGB(0, 0, 0));
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST(Dibs, IconImagesKeepTheBackgroundWhereTheMaskIsSet)
{
    // 2 x 2 at 4 bits: the colour rows, then the 1-bit mask rows; the height counts both.
    std::vector<BYTE> rows{0x10, 0, 0, 0, 0x01, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0};
    auto image = make_dib(2, 4, 4, false, {RGB(0, 0, 0), kRed}, rows);
    HICON const icon = platform::gdi::CreateIconFromPackedDib(image.data(), static_cast<DWORD>(image.size()));
    ASSERT_NE(icon, 0);
    Canvas canvas(2, 2);
    // Blue marks the two pixels whose mask bit is set. Their colour is black, and drawing ANDs
    // with the mask and then XORs the colour, so the blue comes through unchanged.
    SetPixel(canvas.dc(), 0, 0, kBlue);
    SetPixel(canvas.dc(), 1, 1, kBlue);
    DrawIcon(canvas.dc(), 0, 0, icon);
    // Top row (stored second): colours black, red; mask 0x80 keeps the left pixel.
    EXPECT_EQ(canvas.at(0, 0), kBlue);
    EXPECT_EQ(canvas.at(1, 0), kRed);
    // Bottom row: colours red, black; mask 0x40 keeps the right pixel.
    EXPECT_EQ(canvas.at(0, 1), kRed);
    EXPECT_EQ(canvas.at(1, 1), kBlue);
    DestroyIcon(icon);
    // One byte dropped here and three more in the size make 4: the last mask row is missing, and
    // the icon is refused although its colour rows are complete.
    image.pop_back();
    EXPECT_EQ(platform::gdi::CreateIconFromPackedDib(image.data(), static_cast<DWORD>(image.size() - 3)), 0);
}

TEST(Png, SnapshotsReadBackExactly)
{
    Canvas canvas(5, 4);
    // Three different channel values, so that a swap of red and blue would show.
    SetPixel(canvas.dc(), 1, 2, RGB(10, 20, 30));
    std::string const path = ::testing::TempDir() + "gdi_snapshot.png";
    ASSERT_TRUE(platform::gdi::WritePng(canvas.bitmap(), path.c_str()));
    HBITMAP const read = platform::gdi::ReadPng(path.c_str());
    ASSERT_NE(read, 0);
    HDC const memory = CreateCompatibleDC(0);
    SelectObject(memory, read);
    EXPECT_EQ(GetPixel(memory, 1, 2), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(255, 255, 255));
    DeleteDC(memory);
    DeleteObject(read);
    // A path that cannot be opened is reported as FALSE by the writer and as 0 by the reader.
    EXPECT_FALSE(platform::gdi::WritePng(canvas.bitmap(), "/nonexistent/dir/x.png"));
    EXPECT_EQ(platform::gdi::ReadPng("/nonexistent/x.png"), 0);
}

} // namespace
