/*
 * Builds WAVE images in memory or as sparse files, reads them, and checks the samples, the record,
 * the messages shown and what lands in the global Doc. The same images also go through the
 * in-place read and the summary, which are compared with a plain read as the reference. The reader
 * hands its blocks to the caller, so the fixture collects the handles and frees them at teardown.
 * Messages and Doc outlive a single read; loops clear them before the next one, or one row would
 * be judged by another's leftovers. Allocation failures are planned by counting blocks, which ties
 * those tests to the order in which the reader allocates.
 */
#include "sndfile/riff_wave.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// One byte a frame, so byte counts and sample counts are equal in the tests that use it.
const SoundFormat kMono8 = pcm_format(1, 8, 8000);

// Without cbSize the record has the 16 bytes of the short PCM form, and the whole chunk has 24.
// The large-file tests compute offsets from that size.
Bytes fmt_chunk(const SoundFormat& f = kMono8, bool with_cb_size = false) { return chunk("fmt ", fmt_data(f, with_cb_size)); }

Bytes dword(std::uint32_t value)
{
    Bytes out;
    put32(out, value);
    return out;
}

// Reads `image`; the result's blocks are freed by the fixture.
class Reading : public DocumentTest {
protected:
    // The stream is gone when this returns, but the blocks of the result stay valid until
    // TearDown. Callers must not free them.
    ReadResult read(const Bytes& image)
    {
        MemoryImage memory(image);
        ReadResult result = read_sound(memory.stream);
        m_blocks.push_back(result.format);
        m_blocks.push_back(result.data);
        return result;
    }

    // Copies just the fixed part, since a compressed record's block goes on with its extra bytes.
    // The result must hold a format.
    SoundFormat format_of(const ReadResult& result)
    {
        SoundFormat f;
        std::memcpy(&f, bytes_of(result.format, sizeof f).data(), sizeof f);
        return f;
    }

    void TearDown() override
    {
        // Failed reads leave zero handles in the list, which are skipped here.
        for (HGLOBAL block : m_blocks) {
            if (block)
                GlobalFree(block);
        }
        DocumentTest::TearDown();
    }

    std::vector<HGLOBAL> m_blocks;
};

TEST_F(Reading, FailureRowsShowTheirMessageAndYieldNoData)
{
    // A sampling rate of zero cannot be worked out from the other fields, so such a record is
    // refused. A zero byte rate alone is repaired, as a later test shows.
    SoundFormat no_rate = kMono8;
    no_rate.nSamplesPerSec = 0;
    SoundFormat no_divisors = kMono8;
    no_divisors.nBlockAlign = 0;
    no_divisors.nAvgBytesPerSec = 0;
    Bytes const data = chunk("data", Bytes(8, 128));
    struct Case {
        const char* name;
        Bytes image;
        // Null means that no message may appear: a well-formed file without samples yields no data
        // but is not reported as an error.
        const char* message;
    };
    // Sizes decide which failure a row meets. In "fmt cut short" the RIFF chunk claims 4 + 16 + 8
    // + 16 = 44 bytes, so the fmt chunk fits the form and is cut by the end of the stream. In
    // "chunk beyond the RIFF chunk" the data claims 200 bytes that the form does not have. A chunk
    // header of zeros ends the walk, so the data behind it is not found.
    const Case cases[] = {
        {"not RIFF at all", text_bytes("hello world, no riff here", false), "Cannot read file."},
        {"RIFF of another form", riff("AVI ", fmt_chunk() + data), "Cannot read file."},
        {"RIFF WAVE only after another chunk", chunk("JUNK", Bytes(8, 0)) + riff("WAVE", fmt_chunk() + data),
         "Cannot read file."},
        {"zeros before the RIFF WAVE form", Bytes(4096, 0) + riff("WAVE", fmt_chunk() + data), "Cannot read file."},
        {"data after a header of zeros", riff("WAVE", fmt_chunk() + Bytes(8, 0) + data), nullptr},
        {"chunk beyond the RIFF chunk", riff("WAVE", fmt_chunk() + chunk("data", Bytes(8, 128), 200)), "Cannot read file."},
        {"fmt cut short", riff("WAVE", data + text_bytes("fmt ", false) + dword(16) + Bytes(4, 0), 4 + 16 + 8 + 16),
         "Cannot read file."},
        {"no fmt", riff("WAVE", data), "Cannot read file."},
        {"no sampling rate", riff("WAVE", fmt_chunk(no_rate) + data), "Cannot read file."},
        {"no block size nor byte rate", riff("WAVE", fmt_chunk(no_divisors) + data), "Cannot read file."},
        {"no data chunk", riff("WAVE", fmt_chunk()), nullptr},
        {"only empty data chunks", riff("WAVE", fmt_chunk() + chunk("data", {}) + chunk("data", {})), nullptr},
    };
    for (const auto& c : cases) {
        Shell().messages.clear();
        ReadResult const result = read(c.image);
        EXPECT_EQ(result.data, 0) << c.name;
        EXPECT_EQ(result.dwDataSamples, 0) << c.name;
        if (c.message)
            EXPECT_EQ(shown_texts(), std::vector<std::string>{c.message}) << c.name;
        else
            EXPECT_TRUE(shown_texts().empty()) << c.name;
    }
}

TEST_F(Reading, OutOfMemoryForEachBlock)
{
    Bytes const image = riff("WAVE", fmt_chunk() + chunk("data", Bytes(16, 128)));
    // With 0 the format's block fails, with 1 the block of the samples. Both must give the same
    // message and no data.
    for (int skip : {0, 1}) {
        Shell().messages.clear();
        platform::test::FailAllocations(1, skip + 1); // the memory stream's own block comes first
        ReadResult const result = read(image);
        EXPECT_EQ(result.data, 0);
        EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."}) << skip;
    }
}

TEST_F(Reading, ChunkOrderAndDuplicatesDoNotMatter)
{
    SoundFormat second = kMono8;
    second.nSamplesPerSec = 22050;
    Bytes const first_data = chunk("data", Bytes{1, 2, 3});
    // The last image shows the rule for duplicates: the first data chunk that is not empty and the
    // first fmt chunk win. The empty chunk in front, the {7, 7} and the 22050 Hz record must leave
    // no trace.
    Bytes const images[] = {
        riff("WAVE", fmt_chunk() + first_data),
        riff("WAVE", first_data + chunk("junk", Bytes(5, 9)) + fmt_chunk()),
        riff("WAVE", chunk("data", {}) + fmt_chunk() + first_data + chunk("data", Bytes{7, 7}) + fmt_chunk(second)),
    };
    for (const auto& image : images) {
        ReadResult const result = read(image);
        ASSERT_NE(result.data, 0);
        EXPECT_EQ(bytes_of(result.data), (Bytes{1, 2, 3}));
        EXPECT_EQ(result.dwDataSamples, 3);
        EXPECT_EQ(format_of(result).nSamplesPerSec, 8000u);
    }
}

TEST_F(Reading, ShortPcmRecordsAreWidenedAndInconsistentOnesRepaired)
{
    // The 16-byte record comes back with 18 bytes and a cbSize of 0, so later code can read that
    // field from any record.
    ReadResult result = read(riff("WAVE", fmt_chunk(kMono8, false) + chunk("data", Bytes(4, 128))));
    EXPECT_EQ(result.format_size, 18);
    EXPECT_EQ(format_of(result).cbSize, 0);

    // 16-bit mono that says one byte a frame would count twice the frames it holds.
    SoundFormat lying = pcm_format(1, 16, 8000);
    lying.nBlockAlign = 1;
    lying.nAvgBytesPerSec = 8000;
    // 100 bytes at the repaired 2 bytes a frame are 50 frames; the record as written would have
    // given 100.
    result = read(riff("WAVE", fmt_chunk(lying) + chunk("data", Bytes(100, 0))));
    EXPECT_EQ(format_of(result).nBlockAlign, 2);
    EXPECT_EQ(format_of(result).nAvgBytesPerSec, 16000u);
    EXPECT_EQ(result.dwDataSamples, 50);

    SoundFormat zero_rate = kMono8;
    // The byte rate is rebuilt from the other fields: 8000 frames of 1 byte give 8000.
    zero_rate.nAvgBytesPerSec = 0;
    result = read(riff("WAVE", fmt_chunk(zero_rate) + chunk("data", Bytes(10, 128))));
    EXPECT_EQ(format_of(result).nAvgBytesPerSec, 8000u);

    // A compressed record keeps its figures, and its extra bytes.
    SoundFormat vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    vtpcm.cbSize = 2;
    // 18 bytes and the 2 that cbSize announces make the 20 expected below; index 19 is the last
    // extra byte.
    result = read(riff("WAVE", chunk("fmt ", fmt_data(vtpcm, true) + Bytes{0xAB, 0xCD}) + chunk("data", Bytes(10000, 0))));
    EXPECT_EQ(result.format_size, 20);
    EXPECT_EQ(bytes_of(result.format)[19], 0xCD);
    EXPECT_EQ(format_of(result).nAvgBytesPerSec, 5802u);
    // For compressed data the count comes from the byte rate: 10000 * 11025 / 5802 is a little
    // over 19002, and the fraction is dropped.
    EXPECT_EQ(result.dwDataSamples, 19002);
}

TEST_F(Reading, DataCutShortByTheEndOfTheStreamKeepsWhatIsThere)
{
    // The RIFF and data sizes claim 1000 bytes the image does not have.
    Bytes image = riff("WAVE", fmt_chunk() + text_bytes("data", false) + dword(1000) + Bytes(10, 128), 1040);
    ReadResult const result = read(image);
    ASSERT_NE(result.data, 0);
    EXPECT_EQ(result.dwDataBytes, 10u);
    EXPECT_EQ(result.dwDataSamples, 10);
}

// Reading in place leaves the samples of plain 8- and 16-bit PCM where they are in the
// stream's block, and reads everything else as a read with a copy does: the same bytes,
// counts, record, messages and failures.
TEST_F(Reading, SamplesReadInPlaceAreTheSamplesReadIntoABlock)
{
    SoundFormat lying = pcm_format(1, 16, 8000);
    lying.nBlockAlign = 1;
    SoundFormat extensible = pcm_format(2, 16, 8000);
    extensible.wFormatTag = 0xFFFE;
    extensible.cbSize = 22;
    Bytes ext_fmt = fmt_data(extensible, true) + Bytes{16, 0, 3, 0, 0, 0} + Bytes{1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0,
                                                                                 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // An odd length, so the 16-bit rows end in half a sample.
    Bytes samples(70001);
    // i * 7 alone would repeat every 256 bytes once cut to a byte. The slow term i / 251 breaks
    // that, so samples taken from a wrong offset do not match by chance.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<BYTE>(i * 7 + i / 251);
    struct Case {
        const char* name;
        Bytes image;
        bool in_place;
    };
    // Samples stay in place when a plain 8- or 16-bit record comes before them, even one that
    // needed repair. The extensible 16-bit row is copied although its samples need no change, and
    // so is data that precedes its fmt chunk.
    std::vector<Case> const cases = {
        {"mono 8", riff("WAVE", fmt_chunk(kMono8) + chunk("data", samples)), true},
        {"stereo 8", riff("WAVE", fmt_chunk(pcm_format(2, 8, 22050)) + chunk("data", samples)), true},
        {"mono 16, odd byte", riff("WAVE", fmt_chunk(pcm_format(1, 16, 8000)) + chunk("data", samples)), true},
        {"stereo 16", riff("WAVE", fmt_chunk(pcm_format(2, 16, 44100)) + chunk("LIST", Bytes(8, 0)) +
                                       chunk("data", samples)), true},
        {"repaired record", riff("WAVE", fmt_chunk(lying) + chunk("data", samples)), true},
        {"data cut short", riff("WAVE", fmt_chunk() + text_bytes("data", false) + dword(1000) + Bytes(10, 1), 1040),
         true},
        {"data before fmt", riff("WAVE", chunk("data", samples) + fmt_chunk()), false},
        {"24-bit", riff("WAVE", fmt_chunk(pcm_format(1, 24, 8000)) + chunk("data", samples)), false},
        {"extensible 16-bit", riff("WAVE", chunk("fmt ", ext_fmt) + chunk("data", samples)), false},
        {"ADPCM", riff("WAVE", chunk("fmt ", fmt_data(FormatForCompression(COMP_ADPCM, false, 11025), true)) +
                                   chunk("data", samples)), false},
        {"data beyond the RIFF chunk", riff("WAVE", fmt_chunk() + text_bytes("data", false) + dword(1000) +
                                                        Bytes(10, 1)), false},
        {"no data", riff("WAVE", fmt_chunk()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell().messages.clear();
        // The plain read is the reference, including its messages, which are saved before the list
        // is cleared for the second read.
        ReadResult const copied = read(c.image);
        std::vector<std::string> const copied_messages = shown_texts();
        Shell().messages.clear();
        MemoryImage memory(c.image);
        ReadResult const in_place = read_sound_in_place(memory.stream);
        m_blocks.push_back(in_place.format);
        m_blocks.push_back(in_place.data);
        EXPECT_EQ(shown_texts(), copied_messages);
        EXPECT_EQ(in_place.data_in_place, c.in_place);
        // Samples left in place must not come with a block as well, and a read that fails with a
        // copy must fail here too.
        EXPECT_EQ(in_place.data != 0, !c.in_place && copied.data != 0);
        EXPECT_EQ(in_place.dwDataBytes, copied.dwDataBytes);
        EXPECT_EQ(in_place.dwDataSamples, copied.dwDataSamples);
        EXPECT_EQ(in_place.format_record, copied.format_record);
        EXPECT_EQ(in_place.error, copied.error);
        Bytes const expected = copied.data ? bytes_of(copied.data, copied.dwDataBytes) : Bytes{};
        if (c.in_place) {
            // Has to stop the test, because the iterators below would otherwise run past the
            // image.
            ASSERT_LE(in_place.data_offset + in_place.dwDataBytes, c.image.size());
            // The offset counts from the start of the stream, not of the data chunk. For "mono 8"
            // it is 12 + 24 + 8 = 44.
            auto const from = c.image.begin() + in_place.data_offset;
            EXPECT_EQ(Bytes(from, from + in_place.dwDataBytes), expected);
        } else if (in_place.data) {
            EXPECT_EQ(bytes_of(in_place.data, in_place.dwDataBytes), expected);
        }
    }
}

TEST_F(Reading, DescriptionAndLabel)
{
    // Stale texts from an earlier document; a file without either chunk must clear them, not leave
    // them standing.
    std::strcpy(Doc.Label, "old label");
    std::strcpy(Doc.Description, "old description");
    read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128})));
    EXPECT_STREQ(Doc.Label, "");        // every read replaces them
    EXPECT_STREQ(Doc.Description, "");

    // With no ISBJ in the list, its first item supplies the description.
    Bytes const info_first_not_isbj = chunk("LIST", text_bytes("INFO", false) + chunk("ICMT", text_bytes("a comment")));
    // The leading number tells what a DISP chunk holds: 1 goes with a text that becomes the label,
    // 8 with a picture.
    Bytes const label = chunk("DISP", dword(1) + text_bytes("Door"));
    Bytes const later_label = chunk("DISP", dword(1) + text_bytes("Bell"));
    Bytes const other_list = chunk("LIST", text_bytes("adtl", false) + chunk("note", text_bytes("no")));
    // The list of another type must not touch the description. Of the two labels the later one
    // stays, the opposite of the rule for pictures.
    read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128}) + info_first_not_isbj + label + other_list + later_label));
    EXPECT_STREQ(Doc.Description, "a comment");
    EXPECT_STREQ(Doc.Label, "Bell");

    // A label without a terminating zero in its first 256 bytes keeps 255 characters.
    std::string const long_label(300, 'x');
    read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128}) + chunk("DISP", dword(1) + text_bytes(long_label, false))));
    EXPECT_EQ(std::strlen(Doc.Label), 255u);

    // A list too small to hold a sub-chunk with data gives an empty description.
    read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128}) + chunk("LIST", text_bytes("INFO", false) + Bytes(8, 0))));
    EXPECT_STREQ(Doc.Description, "");
}

TEST_F(Reading, OnlyTheFirstPictureIsTaken)
{
    Bytes const first = chunk("DISP", dword(8) + Bytes(40, 1));
    Bytes const second = chunk("DISP", dword(8) + Bytes(60, 2));
    // Nothing follows the type number, so this does not count as the first picture and must not
    // keep the real one out.
    Bytes const empty = chunk("DISP", dword(8));
    read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128}) + empty + first + second));
    ASSERT_NE(Doc.Picture, 0);
    // The type number is stripped: the block starts with the picture's own bytes.
    EXPECT_EQ(bytes_of(Doc.Picture), Bytes(40, 1));

    platform::test::FailAllocations(1, 3); // stream, format, data, then the picture
    Shell().messages.clear();
    ReadResult const result = read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{128}) + first));
    EXPECT_NE(result.data, 0); // a picture that cannot be had leaves the sound without one
    // The picture from the read before is gone too, so the new sound does not show an old one.
    EXPECT_EQ(Doc.Picture, 0);
    EXPECT_TRUE(shown_texts().empty());
}

TEST_F(Reading, ZerosAfterTheLastChunkAreNotWalked)
{
    // Taken as chunks, the zeros would be 512 empty ones of 8 bytes each. The walk has to end at
    // the first without a message.
    ReadResult const result = read(riff("WAVE", fmt_chunk() + chunk("data", Bytes{1, 2, 3}) + Bytes(4096, 0)));
    ASSERT_NE(result.data, 0);
    EXPECT_EQ(bytes_of(result.data), (Bytes{1, 2, 3}));
    EXPECT_TRUE(shown_texts().empty());
}

// The summary is what a whole read finds, without a block for the samples or the picture.
TEST_F(Reading, TheSummaryOfASoundIsItsReadWithoutTheSamples)
{
    SoundFormat const stereo16 = pcm_format(2, 16, 22050);
    // An info header that states its own size of 40, then 32 by 24 at 8 bits, cut off after 46
    // bytes in total. The next one uses the 12-byte core header, whose width and height are 16-bit
    // fields.
    Bytes const picture = chunk("DISP", dword(8) + dword(40) + dword(32) + dword(24) + Bytes{1, 0, 8, 0} + Bytes(30, 7));
    Bytes const core_picture = chunk("DISP", dword(8) + dword(12) + Bytes{5, 0, 6, 0, 1, 0, 4, 0});
    Bytes const label = chunk("DISP", dword(1) + text_bytes("Door"));
    // The third image puts its data behind the RIFF chunk, not inside it, and its picture is
    // shorter than a header. The others cover data before fmt, no data, a foreign form and data
    // cut short.
    Bytes const images[] = {
        riff("WAVE", fmt_chunk(stereo16) + chunk("data", Bytes(4000, 3)) + label + picture),
        riff("WAVE", chunk("data", Bytes(10, 1)) + core_picture + fmt_chunk()),
        riff("WAVE", fmt_chunk() + chunk("DISP", dword(8) + Bytes{40, 0})) + chunk("data", Bytes(5, 1)),
        riff("WAVE", fmt_chunk()),
        riff("AVI ", fmt_chunk() + chunk("data", Bytes(5, 1))),
        riff("WAVE", fmt_chunk() + text_bytes("data", false) + dword(1000) + Bytes(10, 128), 1040),
    };
    for (const auto& image : images) {
        reset_document();
        ReadResult const whole = read(image);
        // Copies, because reset_document wipes Doc before the summary fills it again.
        std::string const whole_label = Doc.Label;
        Bytes const whole_picture = Doc.Picture ? bytes_of(Doc.Picture) : Bytes{};
        std::vector<std::string> const whole_messages = shown_texts();

        reset_document();
        MemoryImage memory(image);
        // Set after the stream has its own block. One allocation passes and the next 1000 fail, so
        // a summary that asked for a block for samples or picture would be caught.
        platform::test::FailAllocations(1000, 1); // the format record is the one block it needs
        SoundSummary const summary = read_sound_summary(memory.stream);
        platform::test::FailAllocations(0);
        EXPECT_EQ(summary.has_data, whole.data != 0);
        EXPECT_EQ(shown_texts(), whole_messages);
        EXPECT_EQ(Doc.Label, whole_label);
        EXPECT_EQ(Doc.Picture, 0);
        if (!whole.data)
            continue;
        EXPECT_EQ(summary.format, format_of(whole));
        EXPECT_EQ(summary.dwDataBytes, whole.dwDataBytes);
        EXPECT_EQ(summary.dwDataSamples, whole.dwDataSamples);
        EXPECT_EQ(summary.picture_bytes, whole_picture.size());
        // A picture may be shorter than the header buffer, as the 12-byte one can be; just the
        // bytes it really has are compared.
        std::size_t const header = std::min<std::size_t>(whole_picture.size(), kPictureHeaderBytes);
        EXPECT_EQ(Bytes(summary.picture_header.begin(), summary.picture_header.begin() + static_cast<std::ptrdiff_t>(header)),
                  Bytes(whole_picture.begin(), whole_picture.begin() + static_cast<std::ptrdiff_t>(header)));
    }
}

// Files are made sparse, so that images of gigabytes take no room and no time.
class LargeFiles : public Reading {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the directory exists only while
        // the document state does.
        Reading::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-large-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer it is given, so `pattern` must be writable and
        // holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        Reading::TearDown();
    }

    // A file of `size` bytes that starts with `head` and holds zeros after it.
    std::string sparse_file(const std::string& name, const Bytes& head, std::int64_t size)
    {
        std::string const path = (m_dir / name).string();
        // O_TRUNC lets the rows of a loop reuse one name without keeping bytes of the previous
        // file.
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        // Extends the file with a hole that reads as zeros but takes no disk space, provided the
        // file system supports holes.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }

    // Closes the stream before returning; the blocks do not depend on it and are left to the
    // fixture.
    ReadResult read_file(const std::string& path)
    {
        HMMIO stream = mmioOpen(path.c_str(), MMIO_READ | MMIO_ALLOCBUF);
        EXPECT_NE(stream, 0) << path;
        ReadResult result = read_sound(stream);
        mmioClose(stream, 0);
        m_blocks.push_back(result.format);
        m_blocks.push_back(result.data);
        return result;
    }

    std::filesystem::path m_dir;
};

TEST_F(LargeFiles, SoundsBeyondWhatABlockHoldsAreRefusedUnread)
{
    // 64-bit, because the sizes built from it do not fit in 32 bits.
    constexpr std::int64_t kGiB = 1LL << 30;
    SoundFormat const stereo16 = pcm_format(2, 16, 44100);
    Bytes const fmt = fmt_chunk(stereo16);
    // Gives 44 bytes: 12 for the RIFF header, 24 for fmt and 8 for the data header. Sizes below
    // therefore subtract 44 for the data and 8 for the RIFF chunk.
    auto const header = [&](std::uint32_t riff_size, std::uint32_t data_size) {
        return text_bytes("RIFF", false) + dword(riff_size) + text_bytes("WAVE", false) + fmt +
            text_bytes("data", false) + dword(data_size);
    };
    struct Case {
        const char* name;
        Bytes head;
        std::int64_t size;
        const char* message;
    };
    // In the first row the data ends at 44 + 0xFFFFFFD0, 4 bytes short of 4 GiB, so the very next
    // chunk header would cross the 32-bit limit.
    const Case cases[] = {
        // Past 4 GiB a 32-bit offset would wrap back into the file and walk it for ever.
        {"a data chunk of almost 4 GiB in a 5 GiB file", header(0xFFFFFFFF, 0xFFFFFFD0), 5 * kGiB,
         "The sound is too large to be opened."},
        {"a data chunk of 3 GiB", header(3 * kGiB - 8, 3 * kGiB - 44), 3 * kGiB, "The sound is too large to be opened."},
        {"4 GiB of zeros", {}, 4 * kGiB, "Cannot read file."},
        {"a header and then 4 GiB of zeros", text_bytes("RIFF", false) + dword(0xFFFFFFFF) + text_bytes("WAVE", false),
         4 * kGiB, "Cannot read file."},
    };
    for (const auto& c : cases) {
        Shell().messages.clear();
        std::string const path = sparse_file("large.wav", c.head, c.size);
        // Taken anew for each row, since the records of earlier rows stay allocated until
        // TearDown.
        std::size_t const blocks = platform::test::LiveBlockCount();
        ReadResult const result = read_file(path);
        EXPECT_EQ(result.data, 0) << c.name;
        EXPECT_EQ(shown_texts(), std::vector<std::string>{c.message}) << c.name;
        // Nothing but the format record was allocated.
        EXPECT_LE(platform::test::LiveBlockCount(), blocks + 1) << c.name;
    }

    // Under 2 GiB of data in a file of more than 2 GiB is read, from past the 2 GiB mark.
    Bytes const tail = text_bytes("data", false) + dword(4) + Bytes{1, 2, 3, 4};
    // Its content starts at 44 and runs for 3 GiB - 44 bytes, so the next chunk begins at exactly
    // 3 GiB, where `tail` is written.
    Bytes const junk = text_bytes("JUNK", false) + dword(static_cast<std::uint32_t>(3 * kGiB - 44));
    std::string const path = sparse_file("tail.wav", header(static_cast<std::uint32_t>(3 * kGiB + 4), 0), 3 * kGiB);
    int const fd = ::open(path.c_str(), O_WRONLY);
    // Offset 36 is where the header's empty data chunk stands, behind 12 + 24 bytes; JUNK replaces
    // it, leaving the tail as the one data chunk.
    ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 36), 8);
    // Makes the file 12 bytes longer, which the RIFF size already counts: 3 GiB + 12 - 8 is 3 GiB
    // + 4.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 3 * kGiB), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    Shell().messages.clear();
    ReadResult const result = read_file(path);
    ASSERT_NE(result.data, 0) << result.error;
    EXPECT_EQ(bytes_of(result.data), (Bytes{1, 2, 3, 4}));
}

// The description, the label and the kept chunks after a data chunk that ends past 2 GiB
// are read where they are, by the summary that info prints and by a whole read.
TEST_F(LargeFiles, ChunksAfterDataEndingPast2GiBAreRead)
{
    constexpr std::int64_t kPast2GiB = 0x80000020; // even, beyond what a LONG holds
    SoundFormat const mono8 = kMono8;
    Bytes const items = chunk("ISBJ", text_bytes("far away")) + chunk("IART", text_bytes("someone"));
    Bytes const after = chunk("LIST", text_bytes("INFO", false) + items) + chunk("DISP", dword(1) + text_bytes("Door")) +
        chunk("bext", Bytes{'x', 'y'});
    // Lays out the RIFF header, fmt, an optional `data` chunk and the header of one huge chunk,
    // whose content is the hole up to kPast2GiB. The caller must choose that chunk's size so that
    // it ends there, or the walk will miss `after`.
    auto const file = [&](const Bytes& gap_header, const Bytes& data) {
        std::int64_t const end = kPast2GiB + static_cast<std::int64_t>(after.size());
        Bytes const head = text_bytes("RIFF", false) + dword(static_cast<std::uint32_t>(end - 8)) +
            text_bytes("WAVE", false) + fmt_chunk(mono8) + data + gap_header;
        std::string const path = sparse_file("far.wav", head, end);
        int const fd = ::open(path.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, after.data(), after.size(), kPast2GiB), static_cast<ssize_t>(after.size()));
        ::close(fd);
        return path;
    };
    std::int64_t const gap_start = 12 + static_cast<std::int64_t>(fmt_chunk(mono8).size()) + 8;
    // Comes to 0x7FFFFFF4, so the size of the chunk still fits a LONG while the position of its
    // end does not.
    auto const gap = static_cast<std::uint32_t>(kPast2GiB - gap_start);

    // The summary over a data chunk of almost 2 GiB, the samples unread.
    std::string const path = file(text_bytes("data", false) + dword(gap), {});
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ);
    ASSERT_NE(stream, 0);
    SoundSummary const summary = read_sound_summary(stream);
    mmioClose(stream, 0);
    EXPECT_TRUE(summary.has_data) << summary.error;
    EXPECT_EQ(summary.dwDataBytes, gap);
    EXPECT_STREQ(Doc.Description, "far away");
    EXPECT_STREQ(Doc.Label, "Door");

    // A whole read of a short sound behind almost 2 GiB of another chunk.
    reset_document();
    Bytes const data = chunk("data", Bytes{1, 2, 3, 4});
    // The short data chunk takes 8 + 4 = 12 bytes before the gap, so the gap shrinks by 12 to end
    // at the same place.
    ReadResult const result = read_file(file(text_bytes("JUNK", false) + dword(gap - 12), data));
    ASSERT_NE(result.data, 0) << result.error;
    EXPECT_EQ(bytes_of(result.data), (Bytes{1, 2, 3, 4}));
    EXPECT_STREQ(Doc.Description, "far away");
    EXPECT_STREQ(Doc.Label, "Door");
    // ISBJ went into the description, so it is missing among the kept items.
    EXPECT_EQ(result.metadata.info_items, chunk("IART", text_bytes("someone")));
    EXPECT_EQ(result.metadata.chunks, chunk("bext", Bytes{'x', 'y'}));
}

} // namespace
