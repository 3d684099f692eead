/*
 * Records metafiles, compares their bytes with the standard word layout and plays them back onto
 * canvases to check the pixels. bits_of turns a metafile into a byte vector, which the word
 * readers and functions_of walk and the refusal test patches. CreateMetaFileFromBytes makes such
 * bytes playable again. Picture supplies a shared sample, a small bitmap with a label under it.
 * Playback is judged by its pixels, by the context state it restores and by the objects it leaves
 * behind.
 */
#include "gdi_test_support.h"

#include <cstring>
#include <vector>

namespace {

using gdi_test::Canvas;

WORD word_at(std::vector<BYTE> const& bits, std::size_t offset)
{
    // Low byte first. Both bytes must lie inside the vector, as nothing is checked here.
    return static_cast<WORD>(bits[offset] | (bits[offset + 1] << 8));
}
DWORD dword_at(std::vector<BYTE> const& bits, std::size_t offset)
{
    return word_at(bits, offset) | (static_cast<DWORD>(word_at(bits, offset + 2)) << 16);
}

std::vector<BYTE> bits_of(HMETAFILE metafile)
{
    HGLOBAL const block = GetMetaFileBits(metafile);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(block, 0);
    auto const* data = static_cast<BYTE const*>(GlobalLock(block));
    // Takes GlobalSize as the exact length; the layout test compares it with the size stated in
    // the header. Callers go on with this copy and not with the metafile handle.
    std::vector<BYTE> bits(data, data + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return bits;
}

// The record functions in order, the end record included.
std::vector<WORD> functions_of(std::vector<BYTE> const& bits)
{
    std::vector<WORD> out;
    // Records start after the 18-byte header. Each begins with its size as a DWORD and its
    // function as a WORD, so the walk goes on while those 6 bytes still fit.
    for (std::size_t offset = 18; offset + 6 <= bits.size();) {
        DWORD const words = dword_at(bits, offset);
        out.push_back(word_at(bits, offset + 4));
        // The size is in words and includes the record's own head, so 3 is the least possible.
        // Stopping below that keeps a size of 0 from looping forever.
        if (words < 3)
            break;
        offset += words * 2;
    }
    return out;
}

// The picture of a sound: a 4 x 3 bitmap with the label under it, drawn as the clipboard
// picture is recorded.
struct Picture {
    HBITMAP bitmap = 0;
    int width = 0;
    int height = 0;
    HMETAFILE metafile = 0;

    Picture()
    {
        bitmap = CreateCompatibleBitmap(Canvas::screen(), 4, 3);
        HDC const memory = CreateCompatibleDC(0);
        HGDIOBJ const old = SelectObject(memory, bitmap);
        PatBlt(memory, 0, 0, 4, 3, WHITENESS);
        // Red and blue sit in opposite corners, so a shifted, flipped or wrongly scaled playback
        // would show.
        SetPixel(memory, 0, 0, RGB(255, 0, 0));
        SetPixel(memory, 3, 2, RGB(0, 0, 255));
        DWORD const extent = GetTextExtent(Canvas::screen(), "Hi", 2);
        // Wide enough for the bitmap and the label, whichever is wider; the height below adds the
        // label's height to the bitmap's 3 rows.
        width = std::max(4, static_cast<int>(LOWORD(extent)));
        height = 3 + HIWORD(extent);
        HDC const dc = CreateMetaFile(nullptr);
        SetWindowOrg(dc, 0, 0);
        // Records the picture's own size, so a player need only set a viewport extent to scale it.
        SetWindowExt(dc, width, height);
        // Recorded as META_DIBBITBLT with the pixels inside, so playback does not need the memory
        // context or the bitmap any more.
        BitBlt(dc, 0, 0, 4, 3, memory, 0, 0, SRCCOPY);
        TextOut(dc, 0, 3, "Hi", 2);
        metafile = CloseMetaFile(dc);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    // Leaves the metafile alone: the tests that use Picture hand it to bits_of.
    ~Picture() { DeleteObject(bitmap); }
};

TEST(Metafiles, RecordedInTheStandardByteLayout)
{
    Picture picture;
    ASSERT_NE(picture.metafile, 0);
    auto const bits = bits_of(picture.metafile);
    ASSERT_GE(bits.size(), 18u);
    EXPECT_EQ(word_at(bits, 0), 1);      // in memory
    EXPECT_EQ(word_at(bits, 2), 9);      // header words
    EXPECT_EQ(word_at(bits, 4), 0x0300); // version
    // The header gives the size of the whole metafile in words.
    EXPECT_EQ(dword_at(bits, 6) * 2, bits.size());
    EXPECT_EQ(
        functions_of(bits), (std::vector<WORD>{META_SETWINDOWORG, META_SETWINDOWEXT, META_DIBBITBLT, META_TEXTOUT, 0}));
    // The window extent record holds y, then x.
    EXPECT_EQ(word_at(bits, 18 + 10 + 6), picture.height);
    // 18 bytes of header, 10 of the origin record (a 3-word head and two parameters) and 6 of this
    // record's head lead to y; x is the next word.
    EXPECT_EQ(word_at(bits, 18 + 10 + 8), picture.width);
    // The text record: count, the characters, y, x.
    std::size_t text = 18;
    // The walk ends at a text record and nowhere else, so it relies on one having been recorded.
    while (word_at(bits, text + 4) != META_TEXTOUT)
        text += dword_at(bits, text) * 2;
    EXPECT_EQ(word_at(bits, text + 6), 2);
    EXPECT_EQ(std::memcmp(&bits[text + 8], "Hi", 2), 0);
    // The two characters fill one word, which puts y at offset 10; a longer text would push it
    // further.
    EXPECT_EQ(word_at(bits, text + 10), 3);
    EXPECT_EQ(word_at(bits, text + 12), 0);
    // The largest record is the bitmap copy, which carries the bitmap.
    EXPECT_GE(dword_at(bits, 12), 3u + 8u + (40u + 2u * 12u) / 2u);
}

TEST(Metafiles, PlaybackDrawsWhatWasRecordedAtAnyExtent)
{
    Picture picture;
    auto const bits = bits_of(picture.metafile);
    HMETAFILE const copy = platform::gdi::CreateMetaFileFromBytes(bits.data(), static_cast<DWORD>(bits.size()));
    ASSERT_NE(copy, 0);

    // At its own size, through the mapping a container would set.
    Canvas same(picture.width, picture.height);
    // MM_ANISOTROPIC lets the window extent from the metafile and the viewport extent set here
    // decide the scale together. With equal extents it is 1.
    SetMapMode(same.dc(), MM_ANISOTROPIC);
    SetViewportExt(same.dc(), picture.width, picture.height);
    ASSERT_TRUE(PlayMetaFile(same.dc(), copy));
    // Back to MM_TEXT, so the coordinates read below are device pixels.
    SetMapMode(same.dc(), MM_TEXT);
    EXPECT_EQ(same.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(same.at(3, 2), RGB(0, 0, 255));
    Canvas direct(picture.width, picture.height);
    SetBkMode(direct.dc(), OPAQUE);
    TextOut(direct.dc(), 0, 3, "Hi", 2);
    // Starts at row 3 because the bitmap above the label was not drawn on `direct`.
    for (int y = 3; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            ASSERT_EQ(same.at(x, y), direct.at(x, y)) << "label pixel " << x << "," << y;

    // At twice the size: the bitmap is stretched pixel for pixel, the label moves with it.
    Canvas twice(2 * picture.width, 2 * picture.height);
    SetMapMode(twice.dc(), MM_ANISOTROPIC);
    SetViewportExt(twice.dc(), 2 * picture.width, 2 * picture.height);
    ASSERT_TRUE(PlayMetaFile(twice.dc(), copy));
    EXPECT_EQ(GetMapMode(twice.dc()), MM_ANISOTROPIC) << "the context's state is restored after playback";
    SetMapMode(twice.dc(), MM_TEXT);
    // Each source pixel becomes a 2 x 2 block, so the blue one at (3, 2) covers x 6 to 7 and y 4
    // to 5.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(twice.at(x, y), RGB(255, 0, 0));
            EXPECT_EQ(twice.at(6 + x, 4 + y), RGB(0, 0, 255));
        }
    // Belongs to source pixel (1, 0), the white neighbour of the red corner.
    EXPECT_EQ(twice.at(2, 0), RGB(255, 255, 255));
    EXPECT_TRUE(DeleteMetaFile(copy));
}

TEST(Metafiles, ObjectsAreCreatedSelectedAndReleased)
{
    // Taken before anything is created and compared at the very end, so whatever the recording and
    // the playback create must be gone by then.
    std::size_t const before = gdi_test::live_objects();
    HDC const dc = CreateMetaFile(nullptr);
    HBRUSH const brush = CreateSolidBrush(RGB(0, 128, 0));
    HBRUSH const halftone = gdi_test::make_halftone_brush();
    SelectObject(dc, brush);
    PatBlt(dc, 0, 0, 2, 2, PATCOPY);
    SelectObject(dc, halftone);
    SetBkColor(dc, RGB(255, 255, 0));
    PatBlt(dc, 2, 0, 2, 2, PATCOPY);
    // Deselects the halftone brush before it is deleted. Both brushes are gone before playback,
    // which has to recreate them from the records.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(halftone);
    HMETAFILE const metafile = CloseMetaFile(dc);
    HGLOBAL const block = GetMetaFileBits(metafile);
    // The block is not freed here: it becomes the new metafile, and DeleteMetaFile ends it.
    HMETAFILE const again = SetMetaFileBits(block);
    ASSERT_NE(again, 0);
    {
        // The inner scope destroys the canvas, and with it any objects it owns, before the final
        // count.
        Canvas canvas(4, 2);
        ASSERT_TRUE(PlayMetaFile(canvas.dc(), again));
        EXPECT_EQ(canvas.at(0, 0), RGB(0, 128, 0));
        EXPECT_EQ(canvas.at(2, 0), RGB(255, 255, 0)); // the pattern's white takes the background colour
        EXPECT_EQ(canvas.at(3, 0), RGB(0, 0, 0));
        // The metafile set yellow as the background colour; the context has its own white back
        // afterwards.
        EXPECT_EQ(GetBkColor(canvas.dc()), RGB(255, 255, 255));
    }
    DeleteMetaFile(again);
    EXPECT_EQ(platform::gdi::test::LiveObjectCount(), before) << "playback leaves no objects behind";
}

TEST(Metafiles, MalformedPicturesAreRefused)
{
    Picture picture;
    auto const good = bits_of(picture.metafile);
    // Replaces one word, low byte first, in a copy. at() throws on a wrong offset where [] would
    // write past the end.
    auto broken = [&good](std::size_t offset, WORD value) {
        auto copy = good;
        copy.at(offset) = static_cast<BYTE>(value);
        copy.at(offset + 1) = static_cast<BYTE>(value >> 8);
        return copy;
    };
    struct Case {
        char const* name;
        std::vector<BYTE> bits;
    };
    // Offsets 0, 2, 4 and 6 are header fields, 18 is the size of the first record. The size at 6
    // counts words, so storing the number of bytes there claims twice what exists.
    std::vector<Case> const cases{
        {"cut short", std::vector<BYTE>(good.begin(), good.end() - 2)},
        {"type 3", broken(0, 3)},
        {"header of 8 words", broken(2, 8)},
        {"version 0x0200", broken(4, 0x0200)},
        {"size beyond the bytes", broken(6, static_cast<WORD>(good.size()))},
        {"record of 2 words", broken(18, 2)},
        {"record past the end", broken(18, 0x7FFF)},
        {"empty", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(platform::gdi::CreateMetaFileFromBytes(c.bits.data(), static_cast<DWORD>(c.bits.size())), 0)
            << c.name;

    // A record whose parameters are shorter than it needs ends the playback.
    auto short_text = good;
    std::size_t text = 18;
    while (word_at(short_text, text + 4) != META_TEXTOUT)
        text += dword_at(short_text, text) * 2;
    // Changes the low byte of the count from 2 to 200. The record sizes stay right, so the
    // metafile still loads and the error comes out in PlayMetaFile.
    short_text[text + 6] = 200; // 200 characters in a 4-word record
    HMETAFILE const metafile =
        platform::gdi::CreateMetaFileFromBytes(short_text.data(), static_cast<DWORD>(short_text.size()));
    ASSERT_NE(metafile, 0);
    Canvas canvas(8, 8);
    EXPECT_FALSE(PlayMetaFile(canvas.dc(), metafile));
    DeleteMetaFile(metafile);
}

TEST(Metafiles, DibDrawingIsRecordedWithItsRows)
{
    // 2 x 2 at 24 bits: bottom row red, white; top row blue, black.
    BYTE dib[40 + 16] = {};
    // The image size of 16 is two rows of 8: two pixels take 6 bytes and are padded to 8.
    BITMAPINFOHEADER header{40, 2, 2, 1, 24, BI_RGB, 16, 0, 0, 0, 0};
    std::memcpy(dib, &header, 40);
    BYTE const rows[16] = {0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib + 40, rows, 16);
    auto const* info = reinterpret_cast<BITMAPINFO const*>(dib);
    HDC const dc = CreateMetaFile(nullptr);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, dib + 40, info, DIB_RGB_COLORS, SRCCOPY), 2);
    // Starts at row 0 with one row, which is the bottom row because rows are stored bottom first.
    EXPECT_EQ(SetDIBitsToDevice(dc, 4, 0, 2, 1, 0, 0, 0, 1, dib + 40, info, DIB_RGB_COLORS), 1);
    HMETAFILE const metafile = CloseMetaFile(dc);
    Canvas canvas(6, 4);
    ASSERT_TRUE(PlayMetaFile(canvas.dc(), metafile));
    EXPECT_EQ(canvas.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(canvas.at(1, 1), RGB(0, 0, 255)); // stretched twice
    EXPECT_EQ(canvas.at(0, 3), RGB(255, 0, 0));
    // The lower right quarter of the 4 x 4 copy comes from the second pixel of the bottom row.
    EXPECT_EQ(canvas.at(3, 3), RGB(255, 255, 255));
    EXPECT_EQ(canvas.at(4, 0), RGB(255, 0, 0)); // the one recorded row, the bottom one
    EXPECT_EQ(canvas.at(5, 0), RGB(255, 255, 255));
    DeleteMetaFile(metafile);
}

TEST(Metafiles, DiskFilesRoundTrip)
{
    std::string const path = ::testing::TempDir() + "gdi_picture.wmf";
    // With a file name the records go to disk, and GetMetaFile below opens the same file through a
    // second handle, deleted separately.
    HDC const dc = CreateMetaFile(path.c_str());
    PatBlt(dc, 0, 0, 3, 1, BLACKNESS);
    HMETAFILE const written = CloseMetaFile(dc);
    ASSERT_NE(written, 0);
    HMETAFILE const read = GetMetaFile(path.c_str());
    ASSERT_NE(read, 0);
    Canvas canvas(4, 1);
    PlayMetaFile(canvas.dc(), read);
    // Three pixels were blackened; the fourth keeps the canvas's white.
    EXPECT_EQ(canvas.picture(), "###.");
    DeleteMetaFile(written);
    DeleteMetaFile(read);
    // A file that cannot be created shows up as a 0 from CloseMetaFile, so checking the final
    // handle is enough.
    EXPECT_EQ(CloseMetaFile(CreateMetaFile("/nonexistent/dir/x.wmf")), 0);
}

} // namespace
