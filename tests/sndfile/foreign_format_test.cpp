// The formats other programs write (extensible records, wide integers, floats, more than
// two channels) as the reader hands them over, and the metadata chunks it keeps for Save.

#include "sndfile/riff_wave.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// In a record with this tag the real encoding is in the sub-format GUID behind the 18 plain bytes,
// so the reader has to look there before it can tell PCM from float.
constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint32_t kFrontCenter = 0x4;
constexpr std::uint32_t kSurround51 = 0x3F;

// The "fmt " data of a record of `tag` (1 PCM, 3 float, 7 mu-law ...) with `bits` per
// container.
Bytes plain_fmt(std::uint16_t tag, int channels, int bits, std::uint32_t rate)
{
    // The true asks for the trailing cbSize field, so the record has 18 bytes instead of 16.
    // extensible_fmt relies on this when it patches byte 16.
    return fmt_data(wave_format(tag, channels, bits, rate), true);
}

// An extensible record whose sub-format GUID starts with `sub_tag`; `good_guid` false
// spoils the GUID's fixed tail.
Bytes extensible_fmt(std::uint16_t sub_tag, int channels, int bits, int valid_bits, std::uint32_t rate,
                     std::uint32_t mask, bool good_guid = true)
{
    // The plain record is the first 18 bytes. What is appended adds 2 (valid bits), 4 (mask), 4
    // (sub-format) and 12 (GUID tail) bytes, which makes the 22 written to cbSize and 40 bytes in
    // total. Changing any appended field means changing that 22 as well.
    Bytes out = plain_fmt(kExtensible, channels, bits, rate);
    out[16] = 22; // cbSize
    put16(out, static_cast<std::uint16_t>(valid_bits));
    put32(out, mask);
    // Written as 32 bits because the GUID's first field is that wide; the tag fills its low half
    // and the high half is zero.
    put32(out, sub_tag);
    Bytes const tail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, good_guid ? BYTE{0x71} : BYTE{0}};
    return out + tail;
}

// The low `bytes` bytes of `value`, least significant first, as samples lie in a WAVE file:
// le(0x123456, 3) gives 56 34 12. Higher bytes are dropped, so a negative 24-bit sample is written
// as its bit pattern, such as 0x800000.
Bytes le(std::uint64_t value, int bytes)
{
    Bytes out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// What a read gave, with its blocks already freed.
struct Read {
    SoundFormat format;
    WORD format_size = 0;
    Bytes data;
    LONG samples = 0;
    bool converted = false;
    KeptMetadata metadata;
};

// Copies the blocks of the result into vectors and frees them here, so a test can compare values
// and leave early without leaking. A failed read leaves `data` empty.
Read read_image(const Bytes& image)
{
    MemoryImage memory(image);
    ReadResult result = read_sound(memory.stream);
    Read read;
    if (result.format) {
        // Just the fixed part is copied, since the block may be longer, as with a 40-byte
        // extensible record; format_size still tells the full length.
        std::memcpy(&read.format, bytes_of(result.format, sizeof read.format).data(), sizeof read.format);
        read.format_size = result.format_size;
        GlobalFree(result.format);
    }
    if (result.data) {
        read.data = bytes_of(result.data, result.dwDataBytes);
        GlobalFree(result.data);
    }
    read.samples = result.dwDataSamples;
    read.converted = result.converted;
    read.metadata = std::move(result.metadata);
    return read;
}

Bytes wave(const Bytes& fmt, const Bytes& data) { return riff("WAVE", chunk("fmt ", fmt) + chunk("data", data)); }

using ForeignFormats = DocumentTest;

// Each row is read from an image with one fmt and one data chunk, and must come out as 8- or
// 16-bit PCM in mono or stereo. `converted` tells whether the samples themselves were changed:
// unwrapping an extensible record around 16-bit stereo does not count, narrowing 24 bits does.
TEST_F(ForeignFormats, EachFormatReadsAsPlainPcm)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Bytes fmt;
        Bytes data;
        SoundFormat expected;
        Bytes expected_data;
        bool converted;
    };
    // Some of the figures: 0xFEDCBA keeps 0xFEDC, which is -292 as a signed 16-bit value, and
    // 0x00018000 gives 1 because integers are cut, not rounded. Floats are scaled by 32768, so 0.5
    // gives 16384, 0.999999 rounds to 32768 and is clamped to 32767, and NaN gives 0. An 8-bit
    // sample is centred on 0x80 and then multiplied by 256, so 0xFF gives 127 * 256 and 0x81 gives
    // 256.
    Case const cases[] = {
        // The same samples under the plain record.
        {"extensible 16-bit stereo at 96 kHz", extensible_fmt(1, 2, 16, 16, 96000, 0x3), pcm16({1, -2, 300, -400}),
         pcm_format(2, 16, 96000), pcm16({1, -2, 300, -400}), false},
        {"extensible 8-bit mono", extensible_fmt(1, 1, 8, 8, 8000, kFrontCenter), Bytes{0x80, 0x10, 0xF0},
         pcm_format(1, 8, 8000), Bytes{0x80, 0x10, 0xF0}, false},
        // Integers keep their high 16 bits; a partial frame at the end is dropped.
        {"24-bit stereo", plain_fmt(1, 2, 24, 44100),
         le(0x123456, 3) + le(0xFEDCBA, 3) + le(0x7FFFFF, 3) + le(0x800000, 3) + Bytes{1, 2},
         pcm_format(2, 16, 44100), pcm16({0x1234, -292, 32767, -32768}), true},
        {"extensible 24 bits of 20 valid, mono", extensible_fmt(1, 1, 24, 20, 48000, kFrontCenter),
         le(0x0ABCD0, 3) + le(0xF00000, 3), pcm_format(1, 16, 48000), pcm16({0x0ABC, -4096}), true},
        {"32-bit mono", plain_fmt(1, 1, 32, 22050), le(0x7FFFFFFF, 4) + le(0x80000000, 4) + le(0x00018000, 4),
         pcm_format(1, 16, 22050), pcm16({32767, -32768, 1}), true},
        // Floats are clamped and rounded.
        {"32-bit float mono", plain_fmt(kFloat, 1, 32, 8000),
         float32({0.5f, -0.5f, 1.5f, -2.0f, nan, 0.6f / 32768, -1.0f}), pcm_format(1, 16, 8000),
         pcm16({16384, -16384, 32767, -32768, 0, 1, -32768}), true},
        {"extensible 64-bit float stereo", extensible_fmt(kFloat, 2, 64, 64, 44100, 0x3),
         float64({0.25, -1.0, 0.999999, 1e9}), pcm_format(2, 16, 44100), pcm16({8192, -32768, 32767, 32767}), true},
        // More than two channels: the first two, or the centre alone.
        {"extensible 16-bit 5.1", extensible_fmt(1, 6, 16, 16, 48000, kSurround51),
         pcm16({1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60}), pcm_format(2, 16, 48000), pcm16({1, 2, 10, 20}), true},
        {"24-bit, three channels, only the centre named", extensible_fmt(1, 3, 24, 24, 8000, kFrontCenter),
         le(0x010000, 3) + le(0x020000, 3) + le(0x030000, 3), pcm_format(1, 16, 8000), pcm16({256}), true},
        {"8-bit, three channels", plain_fmt(1, 3, 8, 11025), Bytes{0x80, 0xFF, 0x00, 0x00, 0x81, 0x7F},
         pcm_format(2, 16, 11025), pcm16({0, 127 * 256, -32768, 256}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read const read = read_image(wave(c.fmt, c.data));
        EXPECT_TRUE(shown_texts().empty());
        EXPECT_EQ(read.format, c.expected);
        // Also holds for rows whose file record has 40 bytes: the extension is gone once the sound
        // is plain PCM.
        EXPECT_EQ(read.format_size, sizeof(SoundFormat));
        EXPECT_EQ(read.data, c.expected_data);
        // The count is in frames, not single values: the 5.1 row yields 8 bytes at 4 bytes a
        // frame, so 2.
        EXPECT_EQ(read.samples, static_cast<LONG>(c.expected_data.size() / c.expected.nBlockAlign));
        EXPECT_EQ(read.converted, c.converted);
    }
}

// Encodings the reader does not turn into PCM must pass through untouched, record and data alike.
// The extensible rows fail to qualify for two different reasons: a GUID tail that does not match,
// and a record that ends before its GUID.
TEST_F(ForeignFormats, OtherEncodingsAndUnknownSubFormatsStayAsTheyAre)
{
    struct Case {
        const char* name;
        Bytes fmt;
    };
    Case const cases[] = {
        {"mu-law", plain_fmt(7, 1, 8, 8000)},
        {"a-law stereo", plain_fmt(6, 2, 8, 8000)},
        {"extensible with a foreign GUID", extensible_fmt(1, 2, 24, 24, 48000, 0x3, false)},
        {"extensible without its extension", plain_fmt(kExtensible, 2, 16, 48000)},
        {"float of 16 bits", plain_fmt(kFloat, 1, 16, 8000)},
    };
    // Twelve bytes make whole frames at 1, 2, 4 and 6 bytes a frame, so no row has a partial frame
    // at its end.
    Bytes const data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read const read = read_image(wave(c.fmt, data));
        SoundFormat file;
        std::memcpy(&file, c.fmt.data(), sizeof file);
        EXPECT_EQ(read.format, file);
        // The full length is kept, 40 bytes for the record with the foreign GUID, in contrast to
        // the 18 a recognised extensible record shrinks to.
        EXPECT_EQ(read.format_size, c.fmt.size());
        EXPECT_EQ(read.data, data);
        EXPECT_FALSE(read.converted);
    }
}

TEST_F(ForeignFormats, NoMemoryForTheConvertedSamplesFailsTheRead)
{
    // The stream's block, the format, the data, the plain record, then the converted samples.
    platform::test::FailAllocations(1, 4);
    // Counted before the image is opened. read_image closes its stream and frees what the result
    // holds, so a difference at the end is a block that the failed conversion left behind.
    std::size_t const live = platform::test::LiveBlockCount();
    Read const read = read_image(wave(plain_fmt(1, 2, 24, 44100), Bytes(60, 7)));
    // Switches the failures off again, so that a read which never reached the planned one cannot
    // pass it on to later code.
    platform::test::FailAllocations(0);
    EXPECT_TRUE(read.data.empty());
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(platform::test::LiveBlockCount(), live);
}

// ---- Metadata chunks ----

Bytes info_list(const Bytes& items) { return chunk("LIST", text_bytes("INFO", false) + items); }

// Writes the sound now in Doc, with its description and label, and returns the bytes of the file.
// `metadata` may be null, and then no kept chunks or items are written.
Bytes write_document(const KeptMetadata* metadata)
{
    MemoryImage out;
    SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
    EXPECT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, data, metadata), 1);
    return out.contents();
}

using KeptChunks = DocumentTest;

// Follows the metadata through a full round: read from a foreign file, written with a document,
// read again, and finally left out.
TEST_F(KeptChunks, TextChunksAndInfoItemsAreKeptInOrderAndWrittenBack)
{
    Bytes const bext = chunk("bext", Bytes(603, 'b')); // odd: a pad byte follows
    Bytes const ixml = chunk("iXML", text_bytes("<BWFXML/>"));
    Bytes const id3 = chunk("id3 ", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
    Bytes const title = chunk("INAM", text_bytes("Title"));
    Bytes const artist = chunk("IART", text_bytes("Artist"));
    Bytes const software = chunk("ISFT", text_bytes("Tool 1.0"));
    // The kept chunks stand on both sides of the data, with a junk chunk among them that must not
    // be kept. ISFT comes first in the list on purpose, because the first item serves as the
    // description when there is no ISBJ.
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + bext +
                                         info_list(software + title + artist) + chunk("data", Bytes(5, 0x80)) +
                                         chunk("junk", Bytes(4, 0)) + ixml + id3);
    Read const read = read_image(image);
    // The first item became the description; not being a subject, it is kept as well.
    EXPECT_STREQ(Doc.Description, "Tool 1.0");
    EXPECT_EQ(read.metadata.info_items, software + title + artist);
    EXPECT_EQ(read.metadata.chunks, bext + ixml + id3);

    load_document(pcm_format(1, 8, 8000), Bytes(5, 0x80));
    std::strcpy(Doc.Description, "Tool 1.0");
    std::strcpy(Doc.Label, "Take");
    Bytes const written = write_document(&read.metadata);
    auto const chunks = chunks_of(written).value_or(std::vector<Chunk>{});
    // The kept chunks go behind the document's own, so bext, which stood before the data in the
    // source, now follows it. Their order among themselves stays.
    EXPECT_EQ(ids_of(chunks), (std::vector<std::string>{"fmt ", "data", "LIST", "DISP", "bext", "iXML", "id3 "}));
    ASSERT_EQ(chunks.size(), 7u);
    // ISBJ has to lead the list. The kept software item still follows it, although it holds the
    // same text.
    EXPECT_EQ(chunks[2].data,
              text_bytes("INFO", false) + chunk("ISBJ", text_bytes("Tool 1.0")) + software + title + artist);

    // Read again, the description and the kept chunks are the same.
    reset_document();
    Read const again = read_image(written);
    EXPECT_STREQ(Doc.Description, "Tool 1.0");
    // The ISBJ that was written comes back as the description and not as a kept item; otherwise
    // the list would grow by one item with every save.
    EXPECT_EQ(again.metadata.info_items, read.metadata.info_items);
    EXPECT_EQ(again.metadata.chunks, read.metadata.chunks);

    // Without the metadata (the clipboard, the embedding data) none of it is written.
    load_document(pcm_format(1, 8, 8000), Bytes(5, 0x80));
    Doc.Description[0] = '\0';
    Doc.Label[0] = '\0';
    EXPECT_EQ(ids_of(chunks_of(write_document(nullptr)).value_or(std::vector<Chunk>{})),
              (std::vector<std::string>{"fmt ", "data"}));
}

// Without an ISBJ the next read would take the title for the description. The writer therefore
// puts an empty ISBJ in front, and the reader accepts it as an empty description.
TEST_F(KeptChunks, InfoItemsWithoutADescriptionNeverBecomeOne)
{
    Bytes const title = chunk("INAM", text_bytes("Title"));
    KeptMetadata kept;
    kept.info_items = title;
    load_document(pcm_format(1, 8, 8000), Bytes(4, 0x80));
    Bytes const written = write_document(&kept);
    auto const chunks = chunks_of(written).value_or(std::vector<Chunk>{});
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].data, text_bytes("INFO", false) + chunk("ISBJ", text_bytes("")) + title);
    reset_document();
    Read const read = read_image(written);
    EXPECT_STREQ(Doc.Description, "");
    // The empty ISBJ is not kept, so another save would write the same list again.
    EXPECT_EQ(read.metadata.info_items, title);
}

TEST_F(KeptChunks, LaterListsReplaceTheDescriptionAndKeepTheEarlierOnesItems)
{
    Bytes const first = chunk("ISBJ", text_bytes("first"));
    Bytes const second = chunk("ISBJ", text_bytes("second"));
    Bytes const extra = chunk("IART", text_bytes("extra"));
    Bytes const cut = chunk("bext", Bytes(10, 'x'), 4000); // says more than the stream holds
    // The RIFF size is raised to 8000 so that the cut chunk still lies inside the form. The
    // stream's end is then what cuts it short, not the RIFF chunk's.
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                         chunk("data", Bytes(2, 0x80)) + info_list(first) +
                                         info_list(second + extra) + cut, 8000);
    Read const read = read_image(image);
    EXPECT_STREQ(Doc.Description, "second");
    // The subject of the first list lost its place to the later one and is kept as an ordinary
    // item, while "second" lives on in Doc alone.
    EXPECT_EQ(read.metadata.info_items, first + extra);
    EXPECT_TRUE(read.metadata.chunks.empty());
}

} // namespace
