/*
 * Checks the bytes that write_sound produces for a RIFF WAVE image, and that the readers accept or
 * refuse such images as expected. Most tests fill Doc through load_document, set further fields
 * such as Label or SaveConversionState, write to a memory stream, then compare the whole image or
 * single fields at computed offsets. Those offsets rest on the chunk order fmt, fact where
 * present, data, LIST, then the DISP chunks, with odd chunks padded to even length. Handles
 * returned by the readers are freed by the test that asked for them.
 */
#include "sndfile/riff_wave.h"

#include "sndfile/conversion.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Writing : public DocumentTest {
protected:
    // The image write_sound makes of the document.
    Bytes write_document()
    {
        MemoryImage out;
        // SdataBytes counts bytes and Snvalid counts samples. They differ for compressed sounds,
        // such as 10000 bytes against 19002 samples below.
        SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
        EXPECT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, data), 1);
        return out.contents();
    }
};

TEST_F(Writing, APlainSoundIsFmtAndDataOnly)
{
    load_document(pcm_format(1, 8, 8000), Bytes{1, 2, 3});
    Bytes const expected = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + chunk("data", Bytes{1, 2, 3}));
    EXPECT_EQ(write_document(), expected); // a 16-byte fmt chunk, the data padded
}

TEST_F(Writing, DescriptionLabelAndPictureChunksHaveTheirSizesAndPads)
{
    load_document(pcm_format(1, 8, 8000), Bytes{1, 2});
    std::strcpy(Doc.Description, "seven c");
    std::strcpy(Doc.Label, "Door");
    Doc.Picture = block_of(Bytes(41, 5));
    Bytes const image = write_document();

    // The RIFF header takes 12 bytes, the fmt chunk 8 + 16 and the data chunk 8 + 2, so the LIST
    // starts at 46.
    std::size_t const list = 12 + 24 + 10;
    EXPECT_EQ(Bytes(image.begin() + list, image.begin() + list + 4), text_bytes("LIST", false));
    EXPECT_EQ(get32(image, list + 4), 20u); // INFO + ISBJ header + 8 bytes
    EXPECT_EQ(get32(image, list + 16), 8u);
    std::size_t const label = list + 28;
    EXPECT_EQ(get32(image, label + 4), 9u); // the type, "Door" and its zero
    EXPECT_EQ(image[label + 17], 0);        // the pad byte
    std::size_t const picture = label + 18;
    // 4 type bytes and 41 picture bytes make an odd 45, so 46 bytes follow the chunk header.
    EXPECT_EQ(get32(image, picture + 4), 45u);
    EXPECT_EQ(get32(image, picture + 8), 8u);
    EXPECT_EQ(image.size(), picture + 8 + 46);
    EXPECT_EQ(get32(image, 4), image.size() - 8);

    // Eight characters and the zero make 9 bytes, padded to 10, so the LIST holds 4 + 8 + 10 = 22.
    std::strcpy(Doc.Description, "eight ch");
    Bytes const even = write_document();
    EXPECT_EQ(get32(even, list + 4), 22u); // the LIST counts its child's pad byte
    EXPECT_EQ(get32(even, list + 16), 9u);
}

TEST_F(Writing, CompressedSoundsKeepTheirRecordAddAFactAndEveryByte)
{
    SoundFormat vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    load_document(vtpcm, Bytes(10000, 0x88));
    EXPECT_EQ(Doc.Snvalid, 19002);
    Bytes const image = write_document();
    // An 18-byte fmt chunk ends at 12 + 8 + 18 = 38, which puts the fact value at 46 and the data
    // size at 54.
    EXPECT_EQ(get32(image, 16), 18u); // fmt
    EXPECT_EQ(Bytes(image.begin() + 38, image.begin() + 42), text_bytes("fact", false));
    EXPECT_EQ(get32(image, 46), 19002u);
    EXPECT_EQ(get32(image, 54), 10000u); // all 1000 blocks, not SamplesToBytes(19002) = 9990

    // Load, save, load gives the same data bytes again.
    reset_document();
    MemoryImage in(image);
    ReadResult const again = read_sound(in.stream);
    EXPECT_EQ(again.dwDataBytes, 10000u);
    GlobalFree(again.data);
    GlobalFree(again.format);
}

TEST_F(Writing, AnEmptySoundHasAnEmptyDataChunkAndDoesNotReadBack)
{
    ASSERT_TRUE(ResetFormatFromSettings());
    MemoryImage out;
    ASSERT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, SampleSpan{}), 1);
    Bytes const image = out.contents();
    EXPECT_EQ(image, riff("WAVE", chunk("fmt ", fmt_data(*Doc.Sformat, false)) + chunk("data", {})));
    MemoryImage in(image);
    ReadResult const result = read_sound(in.stream);
    // The reader gives no data handle for a zero-length chunk, but the format handle still has to
    // be freed.
    EXPECT_EQ(result.data, 0);
    GlobalFree(result.format);
}

TEST_F(Writing, FailedStreamOperationsReturnZero)
{
    load_document(pcm_format(1, 8, 8000), Bytes(100, 128));
    std::strcpy(Doc.Label, "label");
    Bytes const full = write_document();
    // The rooms end the stream at different points: before the RIFF header, right after it, inside
    // fmt (12 to 36), inside data (from 36), and one byte short of the whole image.
    for (DWORD room : {0u, 12u, 30u, 60u, static_cast<DWORD>(full.size()) - 1}) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, room);
        HMMIO stream = mmioOpenMemory(block, 0, 0, MMIO_WRITE); // cannot grow
        SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
        EXPECT_EQ(write_sound(stream, *Doc.Sformat, Doc.Sformatsize, data), 0) << room;
        mmioClose(stream, 0);
        GlobalFree(block);
    }
}

TEST_F(Writing, TheSaveConversionStateIsUsedUntilChanged)
{
    load_document(pcm_format(1, 8, 8000), Bytes(190, 128));
    SaveConversionState = SaveConversion{true, COMP_ADPCM};
    Bytes image = write_document();
    EXPECT_EQ(get16(image, 20), TAG_ADPCM);
    EXPECT_EQ(get32(image, 28), 4000u); // nAvgBytesPerSec
    EXPECT_EQ(get32(image, 46), 190u);  // fact
    EXPECT_EQ(get32(image, 54), 95u);   // 1 + 189 / 2 data bytes

    SaveConversionState = SaveConversion{true, COMP_PCM8}; // nothing to expand: written as it is
    image = write_document();
    EXPECT_EQ(get16(image, 20), TAG_PCM);
    EXPECT_EQ(get32(image, 40), 190u);

    // This has to stand before the MemoryImage, because the stream's own block uses up the one
    // allocation that is let through.
    platform::test::FailAllocations(1, 1); // the output stream's block, then the work buffer
    SaveConversionState = SaveConversion{true, COMP_VTPCM_LOW};
    MemoryImage out;
    SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
    EXPECT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, data), 0);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_TRUE(out.contents().empty()); // nothing was written
}

TEST_F(Writing, PictureOnlyReaderTakesTheFirstDibChunk)
{
    char name[] = "/tmp/velmora-picture-XXXXXX";
    int const fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // The type 1 chunk must be passed over, and of the two type 8 chunks the first wins. Its 7
    // bytes are odd, so the pad byte must not show up in the picture.
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                         chunk("DISP", Bytes{1, 0, 0, 0, 'a', 0}) + chunk("DISP", Bytes{8, 0, 0, 0, 9, 9, 9}) +
                                         chunk("DISP", Bytes{8, 0, 0, 0, 7}));
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    HGLOBAL picture = read_sound_picture(name);
    ASSERT_NE(picture, 0);
    EXPECT_EQ(bytes_of(picture), (Bytes{9, 9, 9}));
    GlobalFree(picture);
    EXPECT_EQ(read_sound_picture("/nonexistent/file.wav"), 0);
    ::unlink(name);
}

} // namespace
