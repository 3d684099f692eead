#include "sndfile/conversion.h"

#include "sndfile/riff_wave.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ReduceTo8Bit, GainPullsLoudValuesDownAtOnceAndCreepsBack)
{
    struct Case {
        std::vector<std::int16_t> input;
        std::vector<BYTE> output;
    };
    const Case cases[] = {
        {{100}, {149}},
        {{-100}, {106}},
        {{2047, -2048}, {239, 16}}, // 2047 drops the gain to 14
        {{0, 0}, {128, 128}},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> out(c.input.size());
        reduce_to_8bit(c.input.data(), static_cast<LONG>(c.input.size()), out.data(), 8000);
        EXPECT_EQ(out, c.output);
    }

    // At 11025 Hz the gain rises by one every 414 quiet samples, from 56 up to 96.
    for (auto [quiet, expected] : {std::pair{16559, 239}, std::pair{16560, 240}, std::pair{30000, 240}}) {
        std::vector<std::int16_t> input(static_cast<std::size_t>(quiet) + 1, 0);
        input.back() = 300;
        std::vector<BYTE> out(input.size());
        reduce_to_8bit(input.data(), static_cast<LONG>(input.size()), out.data(), 11025);
        EXPECT_EQ(out.back(), expected) << quiet;
    }
}

TEST(ReduceTo8Bit, MayWriteOverItsOwnSource)
{
    std::vector<std::int16_t> words = {100, -100, 2047, -2048};
    reduce_to_8bit(words.data(), 4, reinterpret_cast<BYTE*>(words.data()), 8000);
    auto const* bytes = reinterpret_cast<const BYTE*>(words.data());
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 4), (std::vector<BYTE>{149, 106, 239, 16}));
}

class Conversion : public DocumentTest {
protected:
    // The image of the document written with the conversion state `target`, or plainly.
    Bytes save(std::optional<int> target)
    {
        SaveConversionState = target ? SaveConversion{true, *target} : SaveConversion{};
        MemoryImage out;
        SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
        EXPECT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, data), 1);
        return out.contents();
    }

    // Loads `image` into the document as File Open does.
    void load(const Bytes& image)
    {
        reset_document();
        MemoryImage in(image);
        ReadResult const result = read_sound(in.stream);
        ASSERT_NE(result.data, 0);
        AdoptFormat(result.format, result.format_size);
        AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
    }
};

TEST_F(Conversion, CompressionWritesTheCompressedRecordAFactAndWholeBlocks)
{
    for (LONG samples : {190, 200}) {
        load_document(pcm_format(1, 8, 8000), Bytes(static_cast<std::size_t>(samples), 128));
        Bytes const image = save(COMP_VTPCM_LOW);
        EXPECT_EQ(get32(image, 16), 18u);
        EXPECT_EQ(get16(image, 20), TAG_VTPCM);
        EXPECT_EQ(get32(image, 28), 4210u);
        EXPECT_EQ(get16(image, 32), 10);
        EXPECT_EQ(get16(image, 34), 4);
        EXPECT_EQ(get32(image, 46), static_cast<std::uint32_t>(samples)); // fact
        EXPECT_EQ(get32(image, 54), 100u);
    }
}

TEST_F(Conversion, SixteenBitSoundsAreReducedBeforeCoding)
{
    Bytes pcm16;
    for (int i = 0; i < 1022; ++i)
        put16(pcm16, static_cast<std::uint16_t>((i % 40 - 20) * 800));
    load_document(pcm_format(1, 16, 11025), pcm16);
    Bytes const image = save(COMP_ADPCM);
    EXPECT_EQ(get16(image, 20), TAG_ADPCM);
    EXPECT_EQ(get32(image, 54), 512u); // two full blocks of 511 samples
    EXPECT_EQ(document_bytes(), pcm16); // the sound itself is untouched
}

TEST_F(Conversion, ExpansionDecodesEveryBlockTheSoundHolds)
{
    struct Case {
        const char* name;
        int compression;
        DWORD rate;
        std::size_t bytes;
        std::uint32_t expanded_samples;
    };
    const Case cases[] = {
        {"one VTPCM Low block at 11025 Hz", COMP_VTPCM_LOW, 11025, 10, 19},
        {"1000 VTPCM Low blocks at 11025 Hz", COMP_VTPCM_LOW, 11025, 10000, 19000},
        {"VTPCM Medium at 8000 Hz", COMP_VTPCM_MEDIUM, 8000, 80, 190},
        {"VTPCM High at 5510 Hz", COMP_VTPCM_HIGH, 5510, 30, 190},
        {"one ADPCM block at 11025 Hz", COMP_ADPCM, 11025, 256, 511},
        {"ADPCM with a short last block", COMP_ADPCM, 8000, 256 + 95, 511 + 189},
    };
    for (const auto& c : cases) {
        SoundFormat const format = FormatForCompression(c.compression, false, c.rate);
        Bytes data(c.bytes, 0x88);
        if (c.compression == COMP_ADPCM) {
            for (std::size_t i = 0; i < data.size(); i += 256)
                data[i] = 128; // each block's reference sample
        }
        load(riff("WAVE", chunk("fmt ", fmt_data(format, true)) + chunk("data", data)));
        Bytes const own = save(std::nullopt);
        EXPECT_EQ(get32(own, 54), c.bytes) << c.name << ": saved in its own encoding";
        Bytes const expanded = save(COMP_PCM8);
        EXPECT_EQ(get16(expanded, 20), TAG_PCM) << c.name;
        EXPECT_EQ(get32(expanded, 28), c.rate) << c.name; // nAvgBytesPerSec = rate
        EXPECT_EQ(get32(expanded, 40), c.expanded_samples) << c.name;
        EXPECT_EQ(expanded.size(), 44 + c.expanded_samples + (c.expanded_samples & 1)) << c.name; // no fact
    }
}

TEST_F(Conversion, AVtpcmFileSurvivesRepeatedSaves)
{
    for (DWORD rate : {5510u, 8000u, 11025u}) {
        SoundFormat const format = FormatForCompression(COMP_VTPCM_LOW, false, rate);
        Bytes image = riff("WAVE", chunk("fmt ", fmt_data(format, true)) + chunk("data", Bytes(10000, 0x88)));
        for (int round = 0; round < 3; ++round) {
            load(image);
            image = save(std::nullopt);
        }
        EXPECT_EQ(get32(image, 54), 10000u) << rate;
    }
}

TEST_F(Conversion, TargetsTheDialogWouldNotOfferWriteTheSoundAsItIs)
{
    load_document(pcm_format(2, 8, 8000), Bytes(40, 128)); // stereo cannot be compressed
    Bytes const stereo = save(COMP_VTPCM_HIGH);
    EXPECT_EQ(get16(stereo, 20), TAG_PCM);
    EXPECT_EQ(get16(stereo, 22), 2);
    EXPECT_EQ(get32(stereo, 40), 40u);
}

} // namespace
