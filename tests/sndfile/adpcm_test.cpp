/*
 * Pins down the ADPCM coder at two levels. The block functions are checked against hand-sized
 * blocks with known bytes, which fix the code order, the step changes and the limits at 0 and 255.
 * The stream functions are then checked against the block functions, called once per piece of the
 * source, so a stream must equal its blocks coded independently and laid end to end. Output
 * buffers are often prefilled with a marker byte, which shows writes beyond the returned count.
 */
#include "sndfile/adpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Fill value for output buffers; a byte that still holds it after a call counts as not written.
constexpr BYTE kUntouched = 0xCD;
constexpr LONG kBlockBytes = 256;
// A block's first byte is a whole sample and each further byte holds two codes, so 256 bytes carry
// 1 + 2 * 255 = 511 samples.
constexpr LONG kBlockSamples = 2 * kBlockBytes - 1;

bool untouched_from(Bytes const& buffer, LONG offset)
{
    return std::all_of(buffer.begin() + offset, buffer.end(), [](BYTE b) { return b == kUntouched; });
}

// Two sines with a combined swing of 105 around 128 stay within about 23 to 233, so the clamp does
// not flatten the signal. The result depends only on the index, which makes failures repeatable.
Bytes test_signal(LONG sample_count)
{
    Bytes samples(static_cast<std::size_t>(sample_count));
    for (LONG i = 0; i < sample_count; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<BYTE>(std::clamp(static_cast<int>(128 + 80 * std::sin(i * 0.05) + 25 * std::sin(i * 0.9)), 0, 255));
    return samples;
}

struct KnownBlock {
    std::string name;
    Bytes samples;
    Bytes bytes;
    Bytes decoded;
};

class AdpcmKnownBlock : public testing::TestWithParam<KnownBlock> {};

TEST_P(AdpcmKnownBlock, EncodesToItsBytesAndDecodesBack)
{
    KnownBlock const& c = GetParam();
    // The spare bytes hold the marker even if the coder were to write one byte per sample.
    Bytes coded(c.samples.size() + 4, kUntouched);
    LONG const bytes = adpcm_encode_block(c.samples.data(), static_cast<LONG>(c.samples.size()), coded.data());
    ASSERT_EQ(bytes, static_cast<LONG>(c.bytes.size()));
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + bytes), c.bytes);
    EXPECT_TRUE(untouched_from(coded, bytes)) << "the odd last code must not be written";

    // n coded bytes decode to 2n - 1 samples, so at least five marker bytes remain behind them.
    Bytes decoded(2 * c.bytes.size() + 4, kUntouched);
    LONG const samples = adpcm_decode_block(c.bytes.data(), static_cast<LONG>(c.bytes.size()), decoded.data());
    ASSERT_EQ(samples, static_cast<LONG>(c.decoded.size()));
    EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + samples), c.decoded);
    EXPECT_TRUE(untouched_from(decoded, samples));
}

// A code's top bit is its sign and the low three bits its magnitude m; the change is m * step +
// step / 2, with the step starting at 1. In ThreeSamples, 0x76 is taken high half first: 10 + 7 =
// 17, the step becomes 2, then 6 * 2 + 1 = 13 gives 30. With two samples the single code fills no
// byte, so only the reference is stored.
INSTANTIATE_TEST_SUITE_P(
    Blocks, AdpcmKnownBlock,
    testing::Values(
        // Thirteen codes; the last, for the final 128, is dropped.
        KnownBlock{"Swing",
                   {128, 130, 140, 160, 200, 230, 240, 200, 128, 60, 20, 0, 10, 128},
                   {0x80, 0x27, 0x77, 0x60, 0xFF, 0xFF, 0xB1},
                   {128, 130, 137, 152, 182, 234, 238, 208, 148, 88, 28, 0, 12}},
        KnownBlock{"Silence", {128, 128, 128, 128, 128}, {0x80, 0x00, 0x00}, {128, 128, 128, 128, 128}},
        KnownBlock{"OneSample", {77}, {77}, {77}},
        KnownBlock{"TwoSamplesKeepOnlyTheReference", {10, 200}, {10}, {10}},
        KnownBlock{"ThreeSamples", {10, 200, 30}, {10, 0x76}, {10, 17, 30}}),
    [](auto const& test_info) { return test_info.param.name; });

TEST(AdpcmBlock, StepAdaptsAndPredictionIsLimited)
{
    struct Case {
        std::string name;
        Bytes bytes;
        Bytes decoded;
    };
    // The limited value is what the next code builds on: in {250, 0x78} the first code reaches 257
    // and is held at 255, then code 8, a negative zero magnitude at step 2, takes off 1 and gives
    // 254.
    Case const cases[] = {
        // Magnitude 7 five times: deltas 7, 15, 30, 60, 60 as the step goes 1, 2, 4, 8 and
        // stays; then magnitude 0 halves it back: deltas 4, 2, 1, 0, 0.
        {"StepRisesToEightAndFallsToOne", {0, 0x77, 0x77, 0x70, 0x00, 0x00}, {0, 7, 22, 52, 112, 172, 176, 178, 179, 179, 179}},
        // Magnitudes 1 and 4 keep the step of 2.
        {"MiddleMagnitudesKeepTheStep", {0, 0x71, 0x40, 0x00}, {0, 7, 10, 19, 20, 20, 20}},
        {"UpStopsAt255", {250, 0x78}, {250, 255, 254}},
        {"DownStopsAt0", {3, 0xF0}, {3, 0, 1}},
    };
    for (Case const& c : cases) {
        Bytes decoded(c.decoded.size());
        EXPECT_EQ(adpcm_decode_block(c.bytes.data(), static_cast<LONG>(c.bytes.size()), decoded.data()),
                  static_cast<LONG>(c.decoded.size()))
            << c.name;
        EXPECT_EQ(decoded, c.decoded) << c.name;
    }
}

TEST(AdpcmBlock, DegenerateInputWritesNothing)
{
    Bytes const source(8, 100);
    Bytes out(8, kUntouched);
    // INT_MIN is included because it cannot be negated or reduced by one without overflow.
    for (LONG count : {0, -1, INT_MIN}) {
        EXPECT_EQ(adpcm_encode_block(source.data(), count, out.data()), 0);
        EXPECT_EQ(adpcm_decode_block(source.data(), count, out.data()), 0);
    }
    EXPECT_EQ(adpcm_encode_block(nullptr, 8, out.data()), 0);
    EXPECT_EQ(adpcm_encode_block(source.data(), 8, nullptr), 0);
    EXPECT_EQ(adpcm_decode_block(nullptr, 8, out.data()), 0);
    EXPECT_EQ(adpcm_decode_block(source.data(), 8, nullptr), 0);
    EXPECT_EQ(out, Bytes(8, kUntouched));
}

TEST(AdpcmStream, CutsTheSourceIntoBlocksThatStartAfresh)
{
    struct Case {
        AdpcmDirection direction;
        LONG count;
        LONG block_length;
        LONG written;
    };
    // Each piece is sized on its own. Encoding n samples gives 1 + (n - 1) / 2 bytes, so 10
    // samples by 3 give 2 + 2 + 2 + 1 = 7. Decoding 300 bytes by 256 gives 511 + (2 * 44 - 1) =
    // 598.
    Case const cases[] = {
        {AdpcmDirection::encode, 512, kBlockSamples, 257},  // a full block and a one-byte block
        {AdpcmDirection::encode, 1022, kBlockSamples, 512}, // two full blocks
        {AdpcmDirection::encode, 511, kBlockSamples, 256},
        {AdpcmDirection::encode, 1, kBlockSamples, 1},
        {AdpcmDirection::encode, 190, kBlockSamples, 95},
        {AdpcmDirection::encode, 10, 3, 7}, // blocks of 3, 3, 3 and 1 samples
        {AdpcmDirection::decode, 256, kBlockBytes, 511},
        {AdpcmDirection::decode, 300, kBlockBytes, 598},
        {AdpcmDirection::decode, 512, kBlockBytes, 1022},
        {AdpcmDirection::decode, 257, kBlockBytes, 512},
        {AdpcmDirection::decode, 10, 1, 10}, // blocks of one reference byte each
    };
    Bytes const source = test_signal(1100);
    for (Case const& c : cases) {
        bool const encode = c.direction == AdpcmDirection::encode;
        std::string const label = std::string(encode ? "encode " : "decode ") + std::to_string(c.count) + " by " +
                                  std::to_string(c.block_length);
        Bytes out(2 * source.size(), kUntouched);
        // The predicted size must equal the count really written, since a caller can use it to
        // allocate the output.
        EXPECT_EQ(adpcm_stream_output(c.direction, c.count, c.block_length), c.written) << label;
        ASSERT_EQ(adpcm_stream(c.direction, source.data(), c.count, out.data(), c.block_length), c.written) << label;
        EXPECT_TRUE(untouched_from(out, c.written)) << label;

        // Starting from the same marker fill lets one comparison cover both the coded bytes and
        // the untouched rest.
        Bytes expected(out.size(), kUntouched);
        LONG written = 0;
        // The source advances by whole blocks but the output by what each call returned, so a
        // short last block follows without a gap.
        for (LONG offset = 0; offset < c.count; offset += c.block_length) {
            LONG const length = std::min(c.block_length, c.count - offset);
            written += encode ? adpcm_encode_block(source.data() + offset, length, expected.data() + written)
                              : adpcm_decode_block(source.data() + offset, length, expected.data() + written);
        }
        EXPECT_EQ(out, expected) << label;
    }
}

TEST(AdpcmStream, DegenerateInputWritesNothing)
{
    Bytes const source(600, 90);
    Bytes out(1200, kUntouched);
    for (AdpcmDirection direction : {AdpcmDirection::encode, AdpcmDirection::decode}) {
        for (LONG block_length : {0, -1, INT_MIN}) {
            EXPECT_EQ(adpcm_stream(direction, source.data(), 600, out.data(), block_length), 0);
            EXPECT_EQ(adpcm_stream_output(direction, 600, block_length), 0);
        }
        for (LONG count : {0, -1, INT_MIN}) {
            EXPECT_EQ(adpcm_stream(direction, source.data(), count, out.data(), 256), 0);
            EXPECT_EQ(adpcm_stream_output(direction, count, 256), 0);
        }
        EXPECT_EQ(adpcm_stream(direction, nullptr, 600, out.data(), 256), 0);
        EXPECT_EQ(adpcm_stream(direction, source.data(), 600, nullptr, 256), 0);
    }
    EXPECT_EQ(out, Bytes(1200, kUntouched));
}

TEST(AdpcmStream, OutputCountStaysWithinALong)
{
    // Decoding stops after 2^30 source bytes.
    EXPECT_EQ(adpcm_stream_output(AdpcmDirection::decode, INT32_MAX, kBlockBytes), 2143289344);
    // A single block of 2^30 bytes gives 2 * 2^30 - 1 samples, exactly the largest 32-bit value;
    // one more byte would overflow.
    EXPECT_EQ(adpcm_stream_output(AdpcmDirection::decode, INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(adpcm_stream_output(AdpcmDirection::decode, INT32_MAX, 1), 1073741824);
    // 4202512 full blocks give 256 bytes each, and the remaining 15 samples give 1 + 14 / 2 = 8
    // more.
    EXPECT_EQ(adpcm_stream_output(AdpcmDirection::encode, INT32_MAX, kBlockSamples), 1075843080);
}

TEST(AdpcmStream, EncodesIntoTheSameBufferBehindTheSource)
{
    constexpr LONG kCount = 3 * kBlockSamples + 100;
    Bytes const source = test_signal(kCount);
    Bytes separate(kCount);
    LONG const bytes = adpcm_stream(AdpcmDirection::encode, source.data(), kCount, separate.data(), kBlockSamples);
    separate.resize(static_cast<std::size_t>(bytes));

    Bytes shared = source;
    // The second half is the output area. Growing the vector may move it, so the pointers are
    // taken only afterwards.
    shared.resize(2 * source.size());
    ASSERT_EQ(adpcm_stream(AdpcmDirection::encode, shared.data(), kCount, shared.data() + kCount, kBlockSamples), bytes);
    // The samples in front must survive the encoding, not merely be read before they are
    // overwritten.
    EXPECT_TRUE(std::equal(source.begin(), source.end(), shared.begin()));
    EXPECT_EQ(Bytes(shared.begin() + kCount, shared.begin() + kCount + bytes), separate);
}

TEST(AdpcmStream, RoundTripFollowsASmoothSignal)
{
    // A slow signal stays within two of the largest steps of the original after coding
    // and decoding; the widest misses come at a block's start, while the step grows.
    Bytes const source = test_signal(2 * kBlockSamples);
    Bytes coded(source.size());
    LONG const bytes = adpcm_stream(AdpcmDirection::encode, source.data(), static_cast<LONG>(source.size()), coded.data(),
                                    kBlockSamples);
    // 1022 samples become 512 bytes and decode to 1022 again, because both blocks are full; a
    // block with an even sample count would lose its last one.
    Bytes decoded(source.size() + 1, kUntouched);
    ASSERT_EQ(adpcm_stream(AdpcmDirection::decode, coded.data(), bytes, decoded.data(), kBlockBytes),
              static_cast<LONG>(source.size()));
    for (std::size_t i = 0; i < source.size(); ++i)
        EXPECT_LE(std::abs(decoded[i] - source[i]), 16) << i;
}

} // namespace
