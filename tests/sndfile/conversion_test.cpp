/*
 * Checks the path from a loaded sound to a written file with its encoding changed. The first tests
 * cover the reduction of 16-bit values to 8 bits by an adaptive gain, against worked numbers and a
 * plain formula. The fixture then puts sounds in the shared document, saves them under a chosen
 * conversion state to a memory image, and inspects that image's chunks. Expected data comes from
 * calling the reduction and the coders directly, and images are loaded again to check expansion.
 */
#include "sndfile/conversion.h"

#include "sndfile/adpcm.h"
#include "sndfile/riff_wave.h"
#include "sndfile/vtpcm.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The gain is in 256ths and starts at 56: 100 * 56 / 256 rounds down to 21, which gives 149, while
// -100 rounds down to -22 and gives 106. For 2047 the result would pass 127, so the gain becomes
// 28672 / 2047 = 14 before the value is scaled, giving 111 + 128 = 239.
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
        // The silence only lets the gain rise; the last value, 300, shows where it stands. After
        // 40 * 414 = 16560 zeros the gain is 96 and 300 gives 112 + 128 = 240. One zero fewer
        // leaves it at 95 and gives 239, and 30000 zeros show that it stops at 96.
        std::vector<std::int16_t> input(static_cast<std::size_t>(quiet) + 1, 0);
        input.back() = 300;
        std::vector<BYTE> out(input.size());
        reduce_to_8bit(input.data(), static_cast<LONG>(input.size()), out.data(), 11025);
        EXPECT_EQ(out.back(), expected) << quiet;
    }
}

// The reduction as a plain formula: a divided test of the gain and a division rounded
// toward minus infinity for every value.
std::vector<BYTE> reduce_by_formula(std::vector<std::int16_t> const& source, WORD rate_hz)
{
    // The integer division matters: 11025 * 3 / 80 is 413, and as the counter must exceed it, a
    // rise takes 414 values.
    LONG const hold = static_cast<LONG>(rate_hz) * 3 / 80;
    LONG gain = 56, counter = 0;
    std::vector<BYTE> out;
    for (std::int16_t value : source) {
        LONG const s = value, a = std::abs(s);
        // The test comes before the scaling, so a loud value is already reduced by its own new
        // gain. It can only be true for a nonzero a, which keeps the division below from dividing
        // by zero.
        if (a * gain / 256 > 127) {
            // 28672 is 112 * 256, so the loud value lands at or just below 112. Above 28672 the
            // quotient is 0, and the value itself then comes out as 128.
            gain = 28672 / a;
            counter = 0;
        }
        LONG scaled = s * gain;
        // Plain division rounds toward zero, so negative values are negated, rounded up and
        // negated back: -5600 becomes -((5600 + 255) / 256) = -22, not -21.
        scaled = scaled >= 0 ? scaled / 256 : -((-scaled + 255) / 256);
        out.push_back(static_cast<BYTE>(std::clamp<LONG>(scaled + 128, 0, 255)));
        // The loud value that reset the counter is itself counted here, as the first of the values
        // to wait.
        if (++counter > hold && gain < 96) {
            ++gain;
            counter = 0;
        }
    }
    return out;
}

TEST(ReduceTo8Bit, GivesTheBytesOfThePlainFormulaForLoudQuietAndExtremeValues)
{
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same input on
    // every run.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (WORD rate : {WORD{5510}, WORD{11025}, WORD{44100}})
        for (int loudness : {0, 100, 3000, 32767}) {
            std::vector<std::int16_t> input(20011);
            for (auto& v : input) {
                std::uint32_t const r = next();
                // About one value in 50 is the lowest 16-bit number and one in 50 the highest; the
                // others spread evenly over -loudness to +loudness. With loudness 0 the divisor is
                // 1, which leaves silence between the extremes.
                v = r % 50 == 0 ? std::int16_t{-32768} : r % 50 == 1 ? std::int16_t{32767}
                    : static_cast<std::int16_t>(static_cast<int>((r >> 8) % (2 * loudness + 1)) - loudness);
            }
            std::vector<BYTE> out(input.size());
            reduce_to_8bit(input.data(), static_cast<LONG>(input.size()), out.data(), rate);
            EXPECT_EQ(out, reduce_by_formula(input, rate)) << rate << " Hz, loudness " << loudness;
        }
}

// Output byte i lies in word i / 2, which a front-to-back pass has already read, so shrinking in
// place loses nothing. The expected bytes are those of the separate-buffer cases above.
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
        // The state is global and outlives the call, so it is set on every save; without a target
        // it returns to its default and the previous conversion does not carry over.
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
        // A fatal assertion in a helper ends only the helper, so the calling test goes on with the
        // document as reset above.
        ASSERT_NE(result.data, 0);
        AdoptFormat(result.format, result.format_size);
        AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
    }
};

TEST_F(Conversion, CompressionWritesTheCompressedRecordAFactAndWholeBlocks)
{
    // Both lengths hold ten whole blocks of 19 samples at 10 bytes each, hence 100 data bytes; the
    // last 10 of the 200 samples are dropped, yet the fact chunk still counts them. The byte rate
    // is 8000 * 10 / 19 = 4210, rounded down.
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

// What the compression pipeline must store for `input` (8- or 16-bit mono at `rate`):
// 16-bit values shifted to 12 bits and reduced to 8 bits, then coded for `target`.
Bytes reference_encoding(const Bytes& input, int bits, DWORD rate, int target)
{
    // 8-bit input goes to the coder as it is; only 16-bit input is replaced by its reduced form,
    // half as many bytes.
    Bytes samples = input;
    if (bits == 16) {
        std::vector<std::int16_t> words(input.size() / 2);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::int16_t>(static_cast<std::int16_t>(get16(input, 2 * i)) >> 4);
        samples.resize(words.size());
        reduce_to_8bit(words.data(), static_cast<LONG>(words.size()), samples.data(), static_cast<WORD>(rate));
    }
    auto const count = static_cast<LONG>(samples.size());
    Bytes coded(samples.size() + 16);
    LONG const written = target == COMP_ADPCM
        ? adpcm_stream(AdpcmDirection::encode, samples.data(), count, coded.data(), kAdpcmBlockSamples)
        : vtpcm_encode(samples.data(), count, coded.data(), CompressedFormat(target, rate).wBitsPerSample, true);
    // Fewer than 19 samples make no VTPCM block, so the result can be empty for those targets.
    coded.resize(static_cast<std::size_t>(written));
    return coded;
}

// The decoder's samples for `coded` of `target`.
Bytes reference_decoding(const Bytes& coded, int target)
{
    auto const bytes = static_cast<LONG>(coded.size());
    bool const adpcm = target == COMP_ADPCM;
    // The rate of 8000 serves only to build a format record, from which nothing but the bits per
    // sample is used.
    Bytes decoded(static_cast<std::size_t>(
        adpcm ? adpcm_stream_output(AdpcmDirection::decode, bytes, 256)
              : vtpcm_decoded_samples(bytes, CompressedFormat(target, 8000).wBitsPerSample)));
    if (!coded.empty()) {
        adpcm ? adpcm_stream(AdpcmDirection::decode, coded.data(), bytes, decoded.data(), 256)
              : vtpcm_decode(coded.data(), bytes, decoded.data(), CompressedFormat(target, 8000).wBitsPerSample, true);
    }
    return decoded;
}

TEST_F(Conversion, CompressedDataIsTheEncodingOfTheReducedSamplesAndDecodesBack)
{
    // A loud swept tone, so that the reduction's gain moves and every block differs.
    auto input_of = [](int bits, LONG samples) {
        // The squared index sweeps the pitch, and the amplitude climbs from 0.3 to nearly 1 every
        // 700 samples. With v between -1 and 1, the values stay within 30000 of zero or 120 of
        // 128, so neither width overflows.
        Bytes data;
        for (LONG i = 0; i < samples; ++i) {
            double const v = std::sin(0.0005 * static_cast<double>(i) * static_cast<double>(i)) *
                (0.3 + 0.7 * static_cast<double>(i % 700) / 700.0);
            if (bits == 16)
                put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 30000)));
            else
                data.push_back(static_cast<BYTE>(128 + static_cast<int>(v * 120)));
        }
        return data;
    };
    for (int bits : {8, 16}) {
        for (int target : {COMP_VTPCM_LOW, COMP_VTPCM_MEDIUM, COMP_VTPCM_HIGH, COMP_ADPCM}) {
            // The lengths sit just below, at and just above one block of 19 and of 511 samples,
            // and at two blocks, where a dropped or short last block would show.
            for (LONG samples : {1, 18, 19, 20, 38, 510, 511, 512, 1022, 1023, 5000}) {
                SCOPED_TRACE(testing::Message() << bits << "-bit, target " << target << ", " << samples << " samples");
                // Choosing the rate by the parity of the length covers both rates without another
                // loop.
                DWORD const rate = samples % 2 ? 11025 : 8000;
                Bytes const input = input_of(bits, samples);
                load_document(pcm_format(1, bits, rate), input);
                Bytes const image = save(target);
                EXPECT_EQ(document_bytes(), input); // the sound itself is untouched

                Bytes const expected = reference_encoding(input, bits, rate, target);
                auto const chunks = chunks_of(image);
                ASSERT_TRUE(chunks);
                ASSERT_TRUE(find_chunk(*chunks, "data") && find_chunk(*chunks, "fact"));
                // The fact chunk counts the samples before compression, even when the data chunk
                // holds fewer or none: 18 samples in VTPCM store no data but still a count of 18.
                EXPECT_EQ(get32(find_chunk(*chunks, "fact")->data, 0), static_cast<std::uint32_t>(samples));
                EXPECT_EQ(find_chunk(*chunks, "data")->data, expected);
                if (expected.empty())
                    continue; // fewer samples than one block: nothing to decode

                // Expanding the written file gives what the decoder makes of that encoding.
                load(image);
                // The document now holds the compressed sound, so this save has to decode it.
                auto const expanded = chunks_of(save(COMP_PCM8));
                ASSERT_TRUE(expanded && find_chunk(*expanded, "data"));
                EXPECT_EQ(find_chunk(*expanded, "data")->data, reference_decoding(expected, target));
            }
        }
    }
}

TEST_F(Conversion, SixteenBitSoundsAreReducedBeforeCoding)
{
    Bytes pcm16;
    // A sawtooth from -16000 to 15200; the cast to unsigned keeps the two's complement bits that a
    // 16-bit sample stores.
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
    // VTPCM blocks expand to 19 samples from 10, 8 or 3 bytes for Low, Medium and High, so 80
    // Medium bytes give 10 * 19 = 190. A short ADPCM block of 95 bytes gives 2 * 95 - 1 = 189.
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
            // An ADPCM block opens with a plain sample, and the 0x88 codes after it have magnitude
            // 0, so the sound stays at 128.
            for (std::size_t i = 0; i < data.size(); i += 256)
                data[i] = 128; // each block's reference sample
        }
        // The image has no fact chunk, so the expanded length has to follow from the size of the
        // data.
        load(riff("WAVE", chunk("fmt ", fmt_data(format, true)) + chunk("data", data)));
        Bytes const own = save(std::nullopt);
        // The data size stands at offset 54 behind an 18-byte format record and a fact chunk, but
        // at 40 in the plain PCM image below.
        EXPECT_EQ(get32(own, 54), c.bytes) << c.name << ": saved in its own encoding";
        Bytes const expanded = save(COMP_PCM8);
        EXPECT_EQ(get16(expanded, 20), TAG_PCM) << c.name;
        EXPECT_EQ(get32(expanded, 28), c.rate) << c.name; // nAvgBytesPerSec = rate
        EXPECT_EQ(get32(expanded, 40), c.expanded_samples) << c.name;
        // An odd data chunk is padded to an even length: 19 samples make 44 + 19 + 1 = 64 bytes.
        EXPECT_EQ(expanded.size(), 44 + c.expanded_samples + (c.expanded_samples & 1)) << c.name; // no fact
    }
}

TEST_F(Conversion, AVtpcmFileSurvivesRepeatedSaves)
{
    for (DWORD rate : {5510u, 8000u, 11025u}) {
        SoundFormat const format = FormatForCompression(COMP_VTPCM_LOW, false, rate);
        Bytes image = riff("WAVE", chunk("fmt ", fmt_data(format, true)) + chunk("data", Bytes(10000, 0x88)));
        // Each round loads what the previous one wrote, so a loss of even one block per save would
        // add up and show in the final size.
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
    // The target is set but cannot apply to two channels, so the save must fall back to the
    // sound's own format, with all 40 bytes.
    Bytes const stereo = save(COMP_VTPCM_HIGH);
    EXPECT_EQ(get16(stereo, 20), TAG_PCM);
    EXPECT_EQ(get16(stereo, 22), 2);
    EXPECT_EQ(get32(stereo, 40), 40u);
}

} // namespace
