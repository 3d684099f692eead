/*
 * Checks the readers that turn bitmap files, icon files and 16-bit programs into global memory
 * blocks holding a picture. The tests build file images byte by byte, write them to a temporary
 * directory through the fixture, hand the path to a reader and inspect the block that comes back.
 * The test owns that block and frees it, along with the record that the program reader returns.
 * Two tests also make chosen allocations fail. Those and the icon choice test end on a count of
 * live blocks, so a block left unreleased shows up as a failure there.
 */
#include "props/picture_sources.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char name[] = "/tmp/velmora-pictures-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override
    {
        // The files go first, since rmdir removes only an empty directory. A name written more
        // than once is listed more than once, and the repeated removal simply fails.
        for (const auto& path : m_files)
            std::remove(path.c_str());
        ::rmdir(m_dir.c_str());
        // Clears any failure still pending, so a test that stopped early cannot pass it on to the
        // next one.
        platform::test::FailAllocations(0);
    }

    // Writes the bytes, notes the path for TearDown and returns it, so the call can stand inside
    // the call of a reader. An existing file of that name is replaced.
    std::string file(const std::string& name, const Bytes& bytes)
    {
        std::string const path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        m_files.push_back(path);
        return path;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

// The 40-byte header of an uncompressed bitmap. With colors_used at 0 the bit count decides the
// size of the colour table, so 1 bit means 2 entries.
Bytes info_header(std::int32_t width, std::int32_t height, int bits, std::uint32_t colors_used = 0)
{
    Bytes h;
    put32(h, 40);
    put32(h, static_cast<std::uint32_t>(width));
    put32(h, static_cast<std::uint32_t>(height));
    put16(h, 1);
    put16(h, static_cast<std::uint16_t>(bits));
    put32(h, 0); // compression
    put32(h, 0); // image size
    put32(h, 0);
    put32(h, 0);
    put32(h, colors_used);
    put32(h, 0);
    return h;
}

// The 14 bytes in front of a bitmap's header. The tests pass 0 as the file size, so the readers
// have to manage without it.
Bytes file_header(std::uint32_t size, std::uint32_t off_bits)
{
    Bytes h{'B', 'M'};
    put32(h, size);
    put32(h, 0);
    put32(h, off_bits);
    return h;
}

struct Dib {
    std::int32_t width, height;
    int bits;
    std::uint32_t image, colors;
};

// Picks the fields from their fixed offsets in the 40-byte header, so it suits a block from a
// reader whatever kind of header the file had.
Dib describe(HGLOBAL block)
{
    Bytes const b = bytes_of(block, 40);
    return Dib{static_cast<std::int32_t>(get32(b, 4)), static_cast<std::int32_t>(get32(b, 8)), get16(b, 14), get32(b, 20),
               get32(b, 32)};
}

TEST_F(PictureFiles, CoreHeaderBitmapsBecomeInfoHeadersWithWideColourEntries)
{
    Bytes core;
    // The old 12-byte header has 16-bit dimensions: 8 by 2 pixels, one plane, 4 bits. Its 16
    // colour entries take three bytes each.
    put32(core, 12);
    put16(core, 8);
    put16(core, 2);
    put16(core, 1);
    put16(core, 4);
    Bytes triples;
    for (int i = 0; i < 16; ++i)
        triples.insert(triples.end(), {static_cast<BYTE>(i), static_cast<BYTE>(i + 100), static_cast<BYTE>(i + 200)});
    Bytes const gap(6, 0xEE);
    Bytes const pixels = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // 14 + 12 + 48 + 6 = 80. The gap makes this differ from the end of the colour table at 74, so
    // a reader that ignores the offset would pick up 0xEE bytes.
    auto const off = static_cast<std::uint32_t>(14 + core.size() + triples.size() + gap.size());
    HGLOBAL block = ReadBitmapFile(file("core.bmp", file_header(0, off) + core + triples + gap + pixels));
    ASSERT_NE(block, 0);
    Bytes const b = bytes_of(block);
    EXPECT_EQ(get32(b, 0), 40u);
    Dib const d = describe(block);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.bits, 4);
    EXPECT_EQ(d.colors, 16u);
    EXPECT_EQ(d.image, 8u);
    // The header grows to 40 bytes and the 16 colours to four bytes each, 64 in all. A row of 8
    // pixels at 4 bits is 4 bytes, so two rows give 8.
    ASSERT_EQ(b.size(), 40u + 64u + 8u);
    // The last entry shows that the widening kept each colour in its place: 15, 115, 215 and a
    // zero as the added fourth byte.
    EXPECT_EQ((Bytes{b[40 + 15 * 4], b[41 + 15 * 4], b[42 + 15 * 4], b[43 + 15 * 4]}), (Bytes{15, 115, 215, 0}));
    EXPECT_EQ(Bytes(b.end() - 8, b.end()), pixels); // read from bfOffBits, past the gap
    GlobalFree(block);
}

TEST_F(PictureFiles, HeaderlessDibsAndTrueColourBitmaps)
{
    Bytes palette;
    for (int i = 0; i < 2; ++i)
        put32(palette, i ? 0xFFFFFF : 0);
    // With no "BM" header there is no offset to follow. A row of 16 one-bit pixels takes 2 bytes
    // and is padded to 4, so the two rows are the last 8 bytes.
    HGLOBAL dib = ReadBitmapFile(file("plain.dib", info_header(16, 2, 1) + palette + Bytes{1, 2, 0, 0, 3, 4, 0, 0}));
    ASSERT_NE(dib, 0);
    Bytes const b = bytes_of(dib);
    EXPECT_EQ(Bytes(b.end() - 8, b.end()), (Bytes{1, 2, 0, 0, 3, 4, 0, 0})); // right after the colours
    GlobalFree(dib);

    // The pixels start at 14 + 40 = 54. A row of two 3-byte pixels is padded from 6 to 8 bytes,
    // which gives 16 for both rows.
    HGLOBAL rgb = ReadBitmapFile(file("rgb.bmp", file_header(0, 54) + info_header(2, 2, 24) + Bytes(16, 7)));
    ASSERT_NE(rgb, 0);
    EXPECT_EQ(describe(rgb).colors, 0u);
    EXPECT_EQ(GlobalSize(rgb), 40u + 16u); // no colour table
    GlobalFree(rgb);
}

TEST_F(PictureFiles, ABitmapCutShortKeepsItsMissingRowsBlack)
{
    // Four rows of 12 bytes need 48, and the file holds 10. The block still gets its full size:
    // byte 9 of the pixels comes from the file and byte 10 is zero.
    HGLOBAL block = ReadBitmapFile(file("short.bmp", file_header(0, 54) + info_header(4, 4, 24) + Bytes(10, 9)));
    ASSERT_NE(block, 0);
    Bytes const b = bytes_of(block);
    ASSERT_EQ(b.size(), 40u + 48u);
    EXPECT_EQ(b[40 + 9], 9);
    EXPECT_EQ(b[40 + 10], 0);
    GlobalFree(block);
}

TEST_F(PictureFiles, MalformedBitmapsYieldNoPicture)
{
    // The odd header is a full 40 bytes long, so its size field is what gets it refused. The huge
    // image would need 300,000 bytes a row and 30,000,000,000 in all, more than 32 bits can hold.
    const std::pair<const char*, Bytes> cases[] = {
        {"too short", Bytes{'B', 'M', 1, 2}},
        {"odd header size", file_header(0, 0) + Bytes{20, 0, 0, 0} + Bytes(36, 0)},
        {"huge image", file_header(0, 0) + info_header(100000, 100000, 24)},
        {"zero width", file_header(0, 0) + info_header(0, 4, 8)},
        {"too many colours", file_header(0, 0) + info_header(4, 4, 8, 70000)},
        {"bit count beyond 32", file_header(0, 0) + info_header(4, 4, 48)},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(ReadBitmapFile(file("bad.bmp", bytes)), 0) << name;
    EXPECT_EQ(ReadBitmapFile(m_dir + "/missing.bmp"), 0);

    // One failure after one allocation that succeeds: the header gets its block, and the request
    // for room behind it is refused. The count below shows that the first block was given back.
    platform::test::FailAllocations(1, 1); // the block cannot grow for the pixels
    EXPECT_EQ(ReadBitmapFile(file("rgb.bmp", file_header(0, 54) + info_header(2, 2, 24) + Bytes(16, 7))), 0);
    EXPECT_EQ(platform::test::LiveBlockCount(), 0u);
}

// Lays out a 6-byte header, a 16-byte entry for each image, then the images themselves. Type 1 is
// an icon file and type 2 a cursor file.
Bytes icon_file(int type, const std::vector<Bytes>& images)
{
    Bytes out;
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(type));
    put16(out, static_cast<std::uint16_t>(images.size()));
    // The first image follows the last entry, so two images put it at 6 + 32 = 38. The second loop
    // must append the images in the same order for these offsets to hold.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& image : images) {
        // The same size and colour count for all entries, whatever the image says; the tests take
        // the dimensions from the image's own header.
        out.insert(out.end(), {32, 32, 16, 0});
        put16(out, 1);
        put16(out, 4);
        put32(out, static_cast<std::uint32_t>(image.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(image.size());
    }
    for (const auto& image : images)
        out = out + image;
    return out;
}

TEST_F(PictureFiles, IconFilesGiveTheirFirstImage)
{
    Bytes const first = info_header(32, 64, 4) + Bytes(20, 1);
    Bytes const second = info_header(16, 32, 4) + Bytes(30, 2);
    HGLOBAL icon = ReadIconFile(file("two.ico", icon_file(1, {first, second})));
    ASSERT_NE(icon, 0);
    EXPECT_EQ(bytes_of(icon), first);
    // Changes the header inside the block, so the same handle is read again below.
    HalveIconHeight(icon);
    EXPECT_EQ(describe(icon).height, 32); // 32 x 64 with the mask becomes 32 x 32
    EXPECT_EQ(describe(icon).width, 32);
    GlobalFree(icon);

    EXPECT_EQ(ReadIconFile(file("cursor.cur", icon_file(2, {first}))), 0);
    Bytes truncated = icon_file(1, {first});
    // The entry still promises the full length, so the image runs past the end of the file and is
    // refused instead of being returned in part.
    truncated.resize(truncated.size() - 5);
    EXPECT_EQ(ReadIconFile(file("cut.ico", truncated)), 0);
    EXPECT_EQ(ReadIconFile(file("tiny.ico", Bytes{0, 0, 1})), 0);
}

// A 16-bit Windows program: MZ header, NE header at 0x80, an entry table, and a resource
// table with the given types, each {type id, resources of {offset, length} in 16-byte units}.
struct Resource {
    // Given without the high bit, which ne_program sets to mark a numeric type. 3 is an icon and
    // 14 an icon group.
    std::uint16_t type;
    std::vector<Bytes> data;
};

// Builds the file front to back: MZ header, padding to 0x80, the 64-byte NE header, 4 bytes of
// entry table, the resource table, then the resource data. Types keep the given order, which
// matters to a reader that walks the table once.
Bytes ne_program(const std::vector<Resource>& types, int target = 2, const char* magic = "NE")
{
    Bytes mz(64, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    // A relocation table at 0x40 or later marks a file with a newer header, whose position is
    // stored at 0x3C.
    mz[0x18] = 0x40;
    mz[0x3C] = 0x80;
    Bytes out = mz + Bytes(0x40, 0); // pad to 0x80
    Bytes ne(64, 0);
    ne[0] = static_cast<BYTE>(magic[0]);
    ne[1] = static_cast<BYTE>(magic[1]);
    ne[4] = 64;  // entry table at +64
    ne[6] = 4;   // 4 bytes long
    ne[0x24] = 68; // resource table at +68
    // The target system: 2 is Windows and 1 is OS/2.
    ne[0x36] = static_cast<BYTE>(target);
    Bytes table;
    put16(table, 4); // shift: 16-byte units
    std::size_t resource_count = 0;
    for (const auto& t : types)
        resource_count += t.data.size();
    // Two bytes for the shift, 8 for a type, 12 for a resource and 2 for the closing zero. The
    // size must be known first, because the table holds the positions of the data behind it.
    std::size_t const table_bytes = 2 + types.size() * 8 + resource_count * 12 + 2;
    // Rounded up to a multiple of 16. One type with one resource makes a table of 24 bytes, so 128
    // + 64 + 4 + 24 = 220 becomes 224.
    std::size_t data_at = (0x80 + 64 + 4 + table_bytes + 15) / 16 * 16;
    Bytes blobs;
    for (const auto& t : types) {
        put16(table, t.type | 0x8000);
        put16(table, static_cast<std::uint16_t>(t.data.size()));
        put32(table, 0);
        for (const auto& d : t.data) {
            std::size_t const padded = (d.size() + 15) / 16 * 16;
            // Positions and lengths are counted in units of 16 bytes, which works because both the
            // start and each block are multiples of 16. A resource of 40 bytes is padded to 48 and
            // recorded as 3 units.
            put16(table, static_cast<std::uint16_t>((data_at + blobs.size()) / 16));
            put16(table, static_cast<std::uint16_t>(padded / 16));
            put16(table, 0);
            // The id field is 1 for all resources, so an icon number from a group can be matched
            // only by position within the icon type.
            put16(table, 1);
            put16(table, 0);
            put16(table, 0);
            Bytes block = d;
            block.resize(padded, 0);
            blobs = blobs + block;
        }
    }
    put16(table, 0);
    // The resident names begin where the resource table ends, which gives a reader the table's
    // limit. The offset is counted from the NE header and split into its low and high byte.
    std::uint16_t const resident_names = static_cast<std::uint16_t>(68 + table.size());
    ne[0x26] = static_cast<BYTE>(resident_names);
    ne[0x27] = static_cast<BYTE>(resident_names >> 8);
    out = out + ne + Bytes{1, 2, 3, 4} + table;
    out.resize(data_at, 0);
    return out + blobs;
}

// A 6-byte header followed by entries of 14 bytes, each ending in the icon's number. The length in
// an entry is a fixed 100 and does not follow the icon's data.
Bytes icon_group(const std::vector<std::pair<int, int>>& entries) // {colour count, icon id}
{
    Bytes g;
    put16(g, 0);
    put16(g, 1);
    put16(g, static_cast<std::uint16_t>(entries.size()));
    for (auto [colors, id] : entries) {
        g.insert(g.end(), {32, 32, static_cast<BYTE>(colors), 0});
        put16(g, 1);
        put16(g, 4);
        put32(g, 100);
        put16(g, static_cast<std::uint16_t>(id));
    }
    return g;
}

TEST_F(PictureFiles, ExecutablesGiveTheIconTheirFirstGroupChooses)
{
    Bytes const mono = info_header(32, 64, 1) + Bytes(8, 0xAA);
    Bytes const colour = info_header(32, 64, 4) + Bytes(8, 0xBB);
    // The group lists a 2-colour icon as number 1 and a 16-colour one as number 2. The richer one
    // must win, and number 2 is index 1 because the numbers start at 1.
    std::string const path = file("prog.exe", ne_program({{14, {icon_group({{2, 1}, {16, 2}})}}, {3, {mono, colour}}}));
    ExeIconResult result = ReadExeIcon(path);
    ASSERT_EQ(result.nErr, 0);
    ASSERT_NE(result.record, nullptr);
    ASSERT_NE(result.icon, 0);
    EXPECT_EQ(bytes_of(result.icon, colour.size()), colour); // index 1 of the icon type
    EXPECT_EQ(result.record->resource_shift, 4);
    // The icon's block and the record are separate, so each has to be released.
    GlobalFree(result.icon);
    ReleaseExeRecord(result.record);

    // The icon type before the group type: the first icon is taken.
    result = ReadExeIcon(file("first.exe", ne_program({{3, {mono, colour}}, {14, {icon_group({{16, 2}})}}})));
    ASSERT_NE(result.icon, 0);
    EXPECT_EQ(bytes_of(result.icon, mono.size()), mono);
    GlobalFree(result.icon);
    ReleaseExeRecord(result.record);

    // A group naming an icon the icon type does not hold: no icon.
    result = ReadExeIcon(file("bad.exe", ne_program({{14, {icon_group({{16, 9}})}}, {3, {mono}}})));
    // A missing icon is not an error: the code stays 0 and the record is still handed over for
    // release.
    EXPECT_EQ(result.nErr, 0);
    EXPECT_EQ(result.icon, 0);
    ReleaseExeRecord(result.record);
    EXPECT_EQ(platform::test::LiveBlockCount(), 0u);
}

TEST_F(PictureFiles, ExecutableErrorCodes)
{
    Bytes dos(64, 0);
    dos[0] = 'M';
    dos[1] = 'Z';
    dos[0x18] = 0x1C; // relocations below 0x40: an old DOS program
    ExeIconResult dos_result = ReadExeIcon(file("old.exe", dos));
    EXPECT_EQ(dos_result.nErr, 0);
    EXPECT_EQ(dos_result.icon, 0);
    ReleaseExeRecord(dos_result.record);

    Bytes full = ne_program({{3, {Bytes(40, 1)}}});
    Bytes cut = full;
    // The resource table starts at + 68, so the file ends right after the 2-byte shift and the
    // first type is missing.
    cut.resize(0x80 + 70); // inside the resource table
    struct Case {
        const char* name;
        std::string path;
        int code;
    };
    // These files fail with a code and no record, so the loop has nothing to release. The text
    // file is 80 bytes long, enough to be refused for its contents and not for its length.
    const Case cases[] = {
        {"missing", m_dir + "/missing.exe", kExeCannotOpen},
        {"not MZ", file("text.exe", Bytes(80, 'x')), kExeNotNewExecutable},
        {"PE", file("pe.exe", ne_program({}, 2, "PE")), kExeNotNewExecutable},
        {"short old header", file("tiny.exe", Bytes{'M', 'Z'}), kExeShortRead},
        {"cut in the resource table", file("cut.exe", cut), kExeShortRead},
    };
    for (const auto& c : cases) {
        ExeIconResult const result = ReadExeIcon(c.path);
        EXPECT_EQ(result.nErr, c.code) << c.name;
        EXPECT_EQ(result.record, nullptr) << c.name;
    }
    // Each allocation in turn fails: the record, its copy of the name, the entry table,
    // the resource type and its entries give kExeOutOfMemory, the icon's block only no
    // icon; nothing is left.
    std::string const program = file("prog.exe", full);
    int out_of_memory = 0;
    // Has no end condition of its own: skip rises until it passes the last allocation that
    // ReadExeIcon makes, and the run that meets no failure leaves the loop.
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(skip);
        platform::test::FailAllocations(1, skip);
        ExeIconResult const result = ReadExeIcon(program);
        // Zero pending means that the planned failure was used up. It has to be read before the
        // next line clears the counter.
        bool const failed = platform::test::PendingAllocationFailures() == 0;
        platform::test::FailAllocations(0);
        if (!failed) {
            // The run without a failure proves that the file itself is good, so the earlier
            // results came from the refused allocations.
            EXPECT_NE(result.icon, 0);
            GlobalFree(result.icon);
            ReleaseExeRecord(result.record);
            break;
        }
        if (result.nErr == kExeOutOfMemory) {
            ++out_of_memory;
            EXPECT_EQ(result.record, nullptr);
        } else {
            EXPECT_EQ(result.nErr, 0);
            EXPECT_EQ(result.icon, 0);
            ReleaseExeRecord(result.record);
        }
        EXPECT_EQ(platform::test::LiveBlockCount(), 0u);
    }
    EXPECT_EQ(out_of_memory, 5);

    // The program does hold an icon, so it is the target system that leaves the result without
    // one. As with the DOS program, the code is 0 and there is a record to release.
    ExeIconResult other_system = ReadExeIcon(file("os2.exe", ne_program({{3, {Bytes(40, 1)}}}, 1)));
    EXPECT_EQ(other_system.nErr, 0);
    EXPECT_EQ(other_system.icon, 0);
    ReleaseExeRecord(other_system.record);
}

} // namespace
