/*
 * Tests the block coder, which packs 19 samples into 10, 8, 6 or 3 bytes for rate codes 4 to 1,
 * and the stream functions that run it over whole buffers. Single blocks go through encode_block
 * and decode_block, which the fixed tables, the scale test and the walk search all build on. Rate
 * 4 serves as the yardstick: it stores a level for each sample directly, so level_row can read the
 * dequantisation from the decoder and search_walk can take its targets from the encoder. The
 * stream tests then compare whole buffers with the same blocks coded one at a time, and check the
 * filters, the counts and the bytes that must stay untouched.
 */
#include "sndfile/vtpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<BYTE, kVtpcmSamplesPerBlock>;
using Bytes = std::vector<BYTE>;

// Output buffers are filled with this value beforehand, so that a write outside the expected range
// shows up as a changed byte.
constexpr BYTE kUntouched = 0xCD;

Block filled(BYTE value)
{
    Block block{};
    block.fill(value);
    return block;
}

// The block is taken by value, so the caller's block keeps its samples. Where an index is listed
// twice, the later value stays.
Block with_samples(Block block, std::initializer_list<std::pair<int, BYTE>> samples)
{
    for (auto [index, value] : samples)
        block[static_cast<std::size_t>(index)] = value;
    return block;
}

// Values stop at the ends of the byte range instead of wrapping: a ramp from 150 by 14 reaches 248
// at sample 7 and stays at 255 from sample 8 on.
Block ramp(int start, int step)
{
    Block block{};
    for (int i = 0; i < kVtpcmSamplesPerBlock; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(start + step * i, 0, 255));
    return block;
}

// The buffer has room for the largest block at every rate, so the size returned by the encoder
// decides where the block ends. Everything from there on must still hold the fill value.
Bytes encode_block(Block const& samples, int rate_code)
{
    std::array<BYTE, kVtpcmMaxBlockBytes> out{};
    out.fill(kUntouched);
    int const size = vtpcm_encode_block(samples, rate_code, out);
    EXPECT_TRUE(std::all_of(out.begin() + size, out.end(), [](BYTE b) { return b == kUntouched; }))
        << "wrote past the block's " << size << " bytes";
    return Bytes(out.begin(), out.begin() + size);
}

Block decode_block(Bytes const& bytes, int rate_code)
{
    Block out = filled(kUntouched);
    EXPECT_TRUE(vtpcm_decode_block(bytes, rate_code, out));
    return out;
}

// Row `scale` of the dequantisation, read back through the decoder: a rate 4 block whose
// samples take the levels 0 ... 15 in turn.
std::array<int, 16> level_row(int scale)
{
    Bytes block(kVtpcmMaxBlockBytes, 0);
    block[0] = static_cast<BYTE>(scale); // first level 0
    // The first sample sits in the high nibble of byte 0, above the scale. After that each byte
    // holds two samples, low nibble first: level 1 goes to the low half of byte 1, level 2 to its
    // high half, level 3 to the low half of byte 2.
    for (int level = 1; level < 16; ++level)
        block[static_cast<std::size_t>((level + 1) / 2)] |= static_cast<BYTE>(level << (level % 2 == 1 ? 0 : 4));
    Block const samples = decode_block(block, 4);
    std::array<int, 16> row{};
    std::copy_n(samples.begin(), 16, row.begin());
    return row;
}

// The encoder must turn samples into bytes, and the decoder must turn bytes into decoded. The two
// sample blocks are kept apart because coding loses detail: the ramp's 131 comes back as 128.
struct KnownBlock {
    std::string name;
    Block samples;
    int rate_code;
    Bytes bytes;
    Block decoded;
};

class VtpcmKnownBlock : public testing::TestWithParam<KnownBlock> {};

TEST_P(VtpcmKnownBlock, EncodesToItsBytesAndDecodesBack)
{
    KnownBlock const& c = GetParam();
    Bytes const bytes = encode_block(c.samples, c.rate_code);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(static_cast<int>(bytes.size()), vtpcm_block_bytes(c.rate_code));
    // Decoding starts from the expected bytes, not the encoder's result, so a fault in one
    // direction does not hide or cause a failure in the other.
    EXPECT_EQ(decode_block(c.bytes, c.rate_code), c.decoded);
}

// A sine with enough motion that the level walk needs other tables than the first.
Block const kWave{143, 123, 106, 104, 119, 139, 152, 148, 130, 111, 103, 112, 133, 150, 152, 138, 117, 104, 107};

// The table a walk takes can be read from byte 1: at rate 3 it is the low two bits (0x06 gives 2),
// at rate 2 the low three (0x05 gives 5). Rate 1 has a single bit per sample and so just two
// output levels. In AlternatingRate1, byte 0 is 0x47: scale 7 in the low nibble, bit 4 clear, then
// 0, 1, 0 for the samples 100, 156, 100. Silence falls on the upper of the two levels there and
// comes back as 132.
INSTANTIATE_TEST_SUITE_P(
    Blocks, VtpcmKnownBlock,
    testing::Values(
        KnownBlock{"SilenceRate4", filled(128), 4, {0x80, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, filled(128)},
        KnownBlock{"SilenceRate3", filled(128), 3, {0x80, 0x90, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92}, filled(128)},
        KnownBlock{"SilenceRate2", filled(128), 2, {0x80, 0x93, 0x99, 0x99, 0x99, 0x99}, filled(128)},
        KnownBlock{"SilenceRate1", filled(128), 1, {0xE0, 0xFF, 0xFF}, filled(132)},
        KnownBlock{"RampRate4", ramp(128, 3), 4, {0x8B, 0x98, 0x99, 0xAA, 0xBA, 0xBB, 0xCC, 0xDD, 0xED, 0xEE},
                   {128, 128, 137, 137, 137, 145, 145, 145, 154, 154, 154, 162, 162, 171, 171, 171, 179, 179, 179}},
        // The sample 0 takes level 1 of the widest row, never level 0.
        KnownBlock{"ZeroSampleRate4", with_samples(filled(128), {{5, 0}}), 4,
                   {0x8F, 0x88, 0x88, 0x81, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
                   with_samples(filled(128), {{5, 2}})},
        // In row 1, 121 lies midway between 120 and 122 and takes the lower level.
        KnownBlock{"TieTakesLowerLevel", with_samples(filled(128), {{0, 137}, {1, 121}}), 4,
                   {0xF1, 0x82, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
                   with_samples(filled(128), {{0, 137}, {1, 120}})},
        KnownBlock{"AlternatingRate1", {100, 156, 100, 156, 100, 156, 100, 156, 100, 156, 100, 156, 100, 156, 100, 156, 100, 156, 100},
                   1, {0x47, 0x55, 0x55},
                   {112, 144, 112, 144, 112, 144, 112, 144, 112, 144, 112, 144, 112, 144, 112, 144, 112, 144, 112}},
        KnownBlock{"WaveRate3TakesTable2", kWave, 3, {0xD6, 0x06, 0x99, 0xEF, 0x05, 0xEB, 0x3F, 0x41},
                   {144, 121, 105, 105, 118, 138, 148, 148, 131, 115, 105, 112, 128, 148, 151, 138, 121, 105, 108}},
        KnownBlock{"WaveRate2TakesTable5", kWave, 2, {0xD6, 0x05, 0xF8, 0x03, 0xFD, 0x41},
                   {144, 125, 108, 105, 118, 138, 148, 148, 128, 108, 105, 112, 131, 148, 148, 135, 115, 105, 112}},
        KnownBlock{"LoudWaveRate3TakesTable1",
                   {110, 152, 178, 172, 136, 95, 76, 91, 130, 168, 179, 157, 115, 82, 79, 109, 151, 178, 172}, 3,
                   {0x5A, 0xF9, 0x6F, 0x10, 0xFE, 0x16, 0x20, 0xFF},
                   {107, 149, 170, 170, 135, 100, 79, 100, 128, 170, 170, 149, 114, 79, 79, 114, 149, 170, 170}}),
    [](auto const& test_info) { return test_info.param.name; });

// Blocks laid out by hand, read through the decoder. Row 0 outputs 120 + level, so the
// samples show the walk's levels directly.
struct HandMadeBlock {
    std::string name;
    int rate_code;
    Bytes bytes;
    Block decoded;
};

// Decoder cases only: these blocks need not be ones the encoder would choose, so they can reach
// codes and padding bits that encoded samples may not.
class VtpcmHandMadeBlock : public testing::TestWithParam<HandMadeBlock> {};

TEST_P(VtpcmHandMadeBlock, DecodesTheWalk)
{
    HandMadeBlock const& c = GetParam();
    EXPECT_EQ(decode_block(c.bytes, c.rate_code), c.decoded);
}

// Each padding case differs from another block by one bit and must decode to the same samples:
// 0xBD against 0xB5 sets bit 11 at rate 2, and 0xF0 against the 0xE0 of SilenceRate1 sets bit 4 at
// rate 1.
INSTANTIATE_TEST_SUITE_P(
    Walks, VtpcmHandMadeBlock,
    testing::Values(
        // Rate 3, table 0 from level 4 falling. Byte 1: table in bits 0-1, c1 = 5 in bits
        // 2-4, c2 = 7 in bits 5-7; byte 2: c3 = 0, c4 = 3 and the low bits of c5 = 6, whose
        // high bit opens byte 3. Code 5 from level 4 falling leads to level 8, rising.
        HandMadeBlock{"Rate3FieldsAcrossBytes", 3, {0x40, 0xF4, 0x98, 0x01, 0x00, 0x00, 0x00, 0x00},
                      {124, 128, 133, 122, 123, 130, 122, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120}},
        // Staying on level 5 turns the direction round each time: the rising cell gives
        // code 2 level 5, the falling cell level 4.
        HandMadeBlock{"Rate3SameLevelTurnsRound", 3, {0x50, 0x4C, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
                      {125, 125, 125, 124, 121, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120}},
        // Rate 2, table 5 (bits 8-10), the padding bit 11 clear, codes 3, 2, 0, 1, 0 ...
        HandMadeBlock{"Rate2Table5", 2, {0x00, 0xB5, 0x04, 0x00, 0x00, 0x00},
                      {120, 127, 130, 125, 124, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121}},
        HandMadeBlock{"Rate2PaddingBitIgnored", 2, {0x00, 0xBD, 0x04, 0x00, 0x00, 0x00},
                      {120, 127, 130, 125, 124, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121}},
        HandMadeBlock{"Rate1PaddingBitIgnored", 1, {0xF0, 0xFF, 0xFF}, filled(132)}),
    [](auto const& test_info) { return test_info.param.name; });

// The scale is the low nibble of byte 0. The cases stand in pairs on both sides of a limit, and
// the number after each is the sample's distance from 128: 35 still fits scale 8, while 36 needs
// 9. The limits are not symmetric, since scale 0 reaches down to -8 but only up to 7.
TEST(VtpcmBlock, ScaleIsTheSmallestIntervalHoldingTheBlockAndZero)
{
    struct Case {
        Block samples;
        int scale;
    };
    Case const cases[] = {
        {with_samples(filled(128), {{3, 135}}), 0},  // 7
        {with_samples(filled(128), {{3, 136}}), 1},  // 8
        {with_samples(filled(128), {{3, 120}}), 0},  // -8
        {with_samples(filled(128), {{3, 119}}), 1},  // -9
        {with_samples(filled(128), {{18, 163}}), 8}, // 35
        {with_samples(filled(128), {{18, 164}}), 9}, // 36
        {with_samples(filled(128), {{0, 240}}), 14}, // 112
        {with_samples(filled(128), {{0, 241}}), 15}, // 113
        {with_samples(filled(128), {{0, 1}}), 14},   // -127
        {with_samples(filled(128), {{0, 0}}), 15},   // -128
        {with_samples(filled(128), {{0, 255}}), 15}, // 127
        {with_samples(filled(128), {{0, 255}, {1, 0}}), 15},
        {with_samples(filled(128), {{2, 138}, {9, 108}}), 5}, // 10 and -20
        {filled(100), 7},                                     // all -28: the largest counts as 0
        {filled(140), 3},                                     // all 12: the smallest counts as 0
    };
    for (Case const& c : cases) {
        Bytes const bytes = encode_block(c.samples, 4);
        EXPECT_EQ(bytes[0] & 0xF, c.scale) << testing::PrintToString(c.samples);
    }
}

TEST(VtpcmBlock, RateFourRoundTripStaysWithinHalfTheRowsStep)
{
    // The gaps within a row are not all equal, as 128, 137, 145, 154 in RampRate4 shows, so the
    // widest gap of each row sets its bound.
    std::array<int, 16> largest_step{};
    for (int scale = 0; scale < 16; ++scale) {
        std::array<int, 16> const row = level_row(scale);
        for (int level = 1; level < 16; ++level)
            largest_step[static_cast<std::size_t>(scale)] =
                std::max(largest_step[static_cast<std::size_t>(scale)], row[static_cast<std::size_t>(level)] - row[static_cast<std::size_t>(level - 1)]);
    }
    // Starts at and near both ends of the byte range, with falling and rising steps, also give
    // blocks that are partly or wholly clipped.
    for (int start : {0, 40, 100, 128, 150, 255}) {
        for (int step = -14; step <= 14; ++step) {
            Block const samples = ramp(start, step);
            Bytes const bytes = encode_block(samples, 4);
            Block const decoded = decode_block(bytes, 4);
            // A sample between two levels is at most half their gap from the nearer one. Both are
            // whole numbers, so the half may round down: a gap of 9 allows an error of 4.
            int const bound = largest_step[bytes[0] & 0xF] / 2;
            for (int i = 0; i < kVtpcmSamplesPerBlock; ++i)
                EXPECT_LE(std::abs(decoded[static_cast<std::size_t>(i)] - samples[static_cast<std::size_t>(i)]), bound)
                    << "ramp from " << start << " by " << step << ", sample " << i;
        }
    }
}

// The walk coder against a search done through the decoder alone: per table, each code in
// turn is tried and the one whose level lands nearest its target kept (toward the middle
// of the scale on a tie); the table with the smallest summed squared error wins, the
// lower number on a tie.
struct WalkRate {
    // table_bits is the width of the table number, which starts at bit 8. first_code_bit is where
    // the code of sample 1 begins; sample 0 has no code because its level is stored in byte 0.
    int rate_code;
    int table_count;
    int code_count;
    int table_bits;
    int first_code_bit;
};

// Bits count from the lowest bit of byte 0, and a field may run on into the next byte: the value 6
// written at bit 22 with width 3 clears bit 22 and sets bit 23 and bit 0 of byte 3. Zero bits are
// cleared as well as ones set, so a code can be written over an earlier one.
void set_bits(Bytes& block, int bit, int width, int value)
{
    for (int i = 0; i < width; ++i) {
        auto const byte = static_cast<std::size_t>((bit + i) / 8);
        auto const mask = static_cast<BYTE>(1 << ((bit + i) % 8));
        block[byte] = static_cast<BYTE>(((value >> i) & 1) != 0 ? block[byte] | mask : block[byte] & ~mask);
    }
}

Bytes search_walk(WalkRate rate, Block const& samples)
{
    // Scale and target levels from the rate 4 coding of the same block.
    Bytes const nibbles = encode_block(samples, 4);
    // Sample 1 is in the low nibble of byte 1, sample 2 in its high nibble, and sample 0 in the
    // high nibble of byte 0.
    auto target = [&](int i) { return (nibbles[static_cast<std::size_t>((i + 1) / 2)] >> ((i + 1) % 2 == 0 ? 0 : 4)) & 0xF; };
    std::array<int, 16> const row = level_row(nibbles[0] & 0xF);
    // Turns a decoded sample back into its level by its place in the row. A value that is not in
    // the row would give 16, one past the last level.
    auto level_of = [&](BYTE sample) {
        return static_cast<int>(std::find(row.begin(), row.end(), sample) - row.begin());
    };
    int const code_bits = rate.code_count == 8 ? 3 : 2;

    Bytes best;
    int best_error = INT_MAX;
    for (int table = 0; table < rate.table_count; ++table) {
        Bytes block(static_cast<std::size_t>(vtpcm_block_bytes(rate.rate_code)), 0);
        // Byte 0 has the same layout at these rates as at rate 4, so the scale and the first level
        // are taken over unchanged.
        block[0] = nibbles[0];
        set_bits(block, 8, rate.table_bits, table);
        int error = 0;
        for (int i = 1; i < kVtpcmSamplesPerBlock; ++i) {
            int const t = target(i);
            int best_code = 0;
            int best_step_error = INT_MAX;
            for (int code = 0; code < rate.code_count; ++code) {
                set_bits(block, rate.first_code_bit + code_bits * (i - 1), code_bits, code);
                // The whole block is decoded for each trial, but only sample i is looked at. Its
                // level follows from the codes up to its own, so the codes behind it, still zero,
                // do not matter.
                int const level = level_of(decode_block(block, rate.rate_code)[static_cast<std::size_t>(i)]);
                int const step_error = (level - t) * (level - t);
                // With target 5 and levels 4 and 6 on offer, 6 wins; with target 10 and levels 9
                // and 11, 9 wins. Between exact hits the lowest code stays, as the condition below
                // asks for an error above zero.
                bool const toward_middle = t < 8 ? level > t : level < t;
                if (step_error < best_step_error || (step_error == best_step_error && step_error > 0 && toward_middle)) {
                    best_step_error = step_error;
                    best_code = code;
                }
            }
            // The trials leave the highest code in the block, so the chosen one is written back
            // before the next sample builds on it.
            set_bits(block, rate.first_code_bit + code_bits * (i - 1), code_bits, best_code);
            error += best_step_error;
        }
        // A strict comparison keeps the lower table number when two tables have the same error.
        if (error < best_error) {
            best_error = error;
            best = block;
        }
    }
    return best;
}

TEST(VtpcmBlock, WalkCoderMatchesASearchThroughTheDecoder)
{
    // The fixed seed gives the engine the same sequence on each run, so a failing block can be met
    // again with the same library.
    std::mt19937 random(1994);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Block> blocks;
    for (int n = 0; n < 150; ++n) {
        // Sines of every loudness and pitch, some with noise, some clipped.
        double const amplitude = 160.0 * unit(random);
        double const frequency = 0.05 + 1.5 * unit(random);
        double const phase = 6.3 * unit(random);
        double const noise = n % 3 == 0 ? 12.0 : 0.0;
        Block block{};
        for (int i = 0; i < kVtpcmSamplesPerBlock; ++i) {
            double const value = 128.0 + amplitude * std::sin(phase + frequency * i) + noise * (unit(random) - 0.5);
            // Rounding and clamping come before the narrowing to a byte; otherwise a loud sine
            // would wrap round instead of clipping.
            block[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(static_cast<int>(std::lround(value)), 0, 255));
        }
        blocks.push_back(block);
    }
    blocks.push_back(filled(128));
    blocks.push_back(filled(0));
    blocks.push_back(filled(255));

    // Codes start at bit 10 for rate 3, after 8 bits of scale and first level and 2 of table
    // number. At rate 2 they start at 12, after 8, 3 and one padding bit. The search leaves that
    // bit zero, so the encoder must do so too.
    for (WalkRate const rate : {WalkRate{3, 4, 8, 2, 10}, WalkRate{2, 8, 4, 3, 12}}) {
        for (Block const& samples : blocks)
            ASSERT_EQ(encode_block(samples, rate.rate_code), search_walk(rate, samples))
                << "rate " << rate.rate_code << ", block " << testing::PrintToString(samples);
    }
}

// The encoder falls back to rate 2 for codes outside 1 to 4, unlike the decoder and
// vtpcm_block_bytes, which refuse them or give 0.
TEST(VtpcmBlock, UnknownRateCodesEncodeAsRateTwo)
{
    Bytes const rate2 = encode_block(kWave, 2);
    for (int rate_code : {0, 5, -1, 16, INT_MAX})
        EXPECT_EQ(encode_block(kWave, rate_code), rate2) << rate_code;
}

TEST(VtpcmBlock, DecodeRefusesUnknownRatesAndShortBlocksWithoutWriting)
{
    struct Case {
        int rate_code;
        std::size_t block_bytes;
    };
    // The unknown rates come with 10 bytes, enough for the largest block, so it is the rate that
    // is refused. The known rates come one byte short, and rate 1 also with an empty block.
    Case const cases[] = {{0, 10}, {5, 10}, {-1, 10}, {4, 9}, {3, 7}, {2, 5}, {1, 2}, {1, 0}};
    Bytes const block(kVtpcmMaxBlockBytes, 0x88);
    for (Case const& c : cases) {
        Block out = filled(kUntouched);
        EXPECT_FALSE(vtpcm_decode_block(std::span<const BYTE>(block.data(), c.block_bytes), c.rate_code, out))
            << c.rate_code << ", " << c.block_bytes;
        EXPECT_EQ(out, filled(kUntouched));
    }
}

TEST(VtpcmBlock, BlockSizes)
{
    EXPECT_EQ(vtpcm_block_bytes(4), 10);
    EXPECT_EQ(vtpcm_block_bytes(3), 8);
    EXPECT_EQ(vtpcm_block_bytes(2), 6);
    EXPECT_EQ(vtpcm_block_bytes(1), 3);
    // Zero marks a rate code without a block size, so a caller must test for it before dividing by
    // the result.
    EXPECT_EQ(vtpcm_block_bytes(0), 0);
    EXPECT_EQ(vtpcm_block_bytes(5), 0);
}

// ---------------------------------------------------------------------------------------
// Streams

Bytes test_signal(int sample_count)
{
    Bytes samples(static_cast<std::size_t>(sample_count));
    for (int i = 0; i < sample_count; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<BYTE>(std::clamp(static_cast<int>(128 + 90 * std::sin(i * 0.31) + 30 * std::sin(i * 1.7)), 0, 255));
    return samples;
}

TEST(VtpcmStream, EncodesWholeBlocksOnly)
{
    // Samples after the last whole block are dropped: 40 samples at rate 1 make two blocks, 6
    // bytes, and the last two samples are left out. Rate 7 gives the 6 bytes of rate 2.
    struct Case {
        LONG count;
        int rate_code;
        LONG bytes;
    };
    Case const cases[] = {
        {37, 4, 10}, {18, 4, 0}, {19, 4, 10}, {38, 3, 16}, {57, 1, 9}, {19, 2, 6},
        {19, 7, 6},  {0, 4, 0},  {-5, 4, 0},  {-19, 1, 0}, {40, 1, 6},
    };
    Bytes const source = test_signal(60);
    for (Case const& c : cases) {
        Bytes out(40, kUntouched);
        EXPECT_EQ(vtpcm_encode(source.data(), c.count, out.data(), c.rate_code, false), c.bytes)
            << c.count << " samples at rate " << c.rate_code;
        Bytes expected;
        // Negative counts are raised to zero before dividing, as -19 would otherwise give -1
        // blocks.
        LONG const block_count = std::max<LONG>(c.count, 0) / kVtpcmSamplesPerBlock;
        for (LONG b = 0; b < block_count; ++b) {
            Block block{};
            std::copy_n(source.begin() + b * kVtpcmSamplesPerBlock, kVtpcmSamplesPerBlock, block.begin());
            Bytes const coded = encode_block(block, c.rate_code);
            expected.insert(expected.end(), coded.begin(), coded.end());
        }
        // Filling up the expected bytes lets one comparison check both the coded blocks and the
        // untouched rest of the buffer.
        expected.resize(out.size(), kUntouched);
        EXPECT_EQ(out, expected) << c.count << " samples at rate " << c.rate_code;
    }
}

TEST(VtpcmStream, DecodesWholeBlocksOnly)
{
    struct Case {
        LONG bytes;
        int rate_code;
        LONG samples;
    };
    // Bytes of an unfinished block are ignored: 25 bytes at rate 4 hold two blocks of 10, so 38
    // samples. A count of -10 must give 0 and not minus one block.
    Case const cases[] = {
        {25, 4, 38}, {25, 5, 0}, {25, 0, 0}, {9, 4, 0}, {0, 4, 0}, {-1, 4, 0}, {-10, 4, 0},
        {16, 3, 38}, {23, 3, 38}, {12, 2, 38}, {7, 1, 38}, {3, 1, 19},
    };
    Bytes const source = test_signal(30);
    for (Case const& c : cases) {
        Bytes out(60, kUntouched);
        EXPECT_EQ(vtpcm_decoded_samples(c.bytes, c.rate_code), c.samples) << c.bytes << " bytes at rate " << c.rate_code;
        EXPECT_EQ(vtpcm_decode(source.data(), c.bytes, out.data(), c.rate_code, false), c.samples)
            << c.bytes << " bytes at rate " << c.rate_code;
        EXPECT_TRUE(std::all_of(out.begin() + c.samples, out.end(), [](BYTE b) { return b == kUntouched; }))
            << c.bytes << " bytes at rate " << c.rate_code;
        // This is 0 for the unknown rates, but their expected sample count is also 0, so the loop
        // below does not run.
        int const block_bytes = vtpcm_block_bytes(c.rate_code);
        for (LONG b = 0; b < c.samples / kVtpcmSamplesPerBlock; ++b) {
            Bytes const block(source.begin() + b * block_bytes, source.begin() + (b + 1) * block_bytes);
            EXPECT_TRUE(std::equal(out.begin() + b * kVtpcmSamplesPerBlock, out.begin() + (b + 1) * kVtpcmSamplesPerBlock,
                                   decode_block(block, c.rate_code).begin()));
        }
    }
}

// 1,000,000,000 bytes at rate 4 are 100,000,000 blocks and 1,900,000,000 samples, which fits.
// INT32_MAX bytes would give over four thousand million, so the count stops at the last whole
// block below the limit: 113,025,455 * 19 = 2,147,483,645.
TEST(VtpcmStream, DecodedCountStaysWithinALong)
{
    LONG const most_blocks = INT32_MAX / kVtpcmSamplesPerBlock;
    EXPECT_EQ(vtpcm_decoded_samples(1'000'000'000, 4), 1'900'000'000);
    EXPECT_EQ(vtpcm_decoded_samples(INT32_MAX, 4), most_blocks * kVtpcmSamplesPerBlock);
    EXPECT_EQ(vtpcm_decoded_samples(INT32_MAX, 1), most_blocks * kVtpcmSamplesPerBlock);
}

TEST(VtpcmStream, NullPointersWriteNothing)
{
    Bytes buffer(40, kUntouched);
    EXPECT_EQ(vtpcm_encode(nullptr, 38, buffer.data(), 4, true), 0);
    EXPECT_EQ(vtpcm_encode(buffer.data(), 38, nullptr, 4, true), 0);
    EXPECT_EQ(vtpcm_decode(nullptr, 20, buffer.data(), 4, true), 0);
    EXPECT_EQ(vtpcm_decode(buffer.data(), 20, nullptr, 4, true), 0);
    EXPECT_EQ(buffer, Bytes(40, kUntouched));
}

// Both filters start from a previous sample of 128, so they leave silence alone: 2 * 128 - 128 and
// (128 + 128) / 2 are both 128. Rate 1 is left out because its two levels cannot give 128 here;
// silence decodes to 132.
TEST(VtpcmStream, FilteredSilenceStaysSilent)
{
    Bytes const silence(3 * kVtpcmSamplesPerBlock, 128);
    for (int rate_code : {4, 3, 2}) {
        Bytes coded(3 * kVtpcmMaxBlockBytes);
        LONG const bytes = vtpcm_encode(silence.data(), static_cast<LONG>(silence.size()), coded.data(), rate_code, true);
        Bytes decoded(silence.size());
        EXPECT_EQ(vtpcm_decode(coded.data(), bytes, decoded.data(), rate_code, true), static_cast<LONG>(silence.size()));
        EXPECT_EQ(decoded, silence) << "rate " << rate_code;
    }
}

TEST(VtpcmStream, EncodeFilterEmphasisesAgainstTheUnfilteredPreviousSample)
{
    // Steep edges so that 2x - previous leaves 0 ... 255 both ways, across the block
    // boundary too.
    Bytes source(2 * kVtpcmSamplesPerBlock);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<BYTE>((i / 3) % 2 == 0 ? 20 + 5 * i : 235 - 4 * i);
    Bytes expected;
    // Declared outside the block loop because the filter runs on across the block boundary. It
    // carries the source sample itself, not the emphasised or clamped value.
    int previous = 128;
    for (int b = 0; b < 2; ++b) {
        Block block{};
        for (int i = 0; i < kVtpcmSamplesPerBlock; ++i) {
            int const x = source[static_cast<std::size_t>(b * kVtpcmSamplesPerBlock + i)];
            block[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(2 * x - previous, 0, 255));
            previous = x;
        }
        Bytes const coded = encode_block(block, 4);
        expected.insert(expected.end(), coded.begin(), coded.end());
    }
    Bytes out(20);
    EXPECT_EQ(vtpcm_encode(source.data(), static_cast<LONG>(source.size()), out.data(), 4, true), 20);
    EXPECT_EQ(out, expected);
}

// The same coded bytes are decoded with and without the filter, so the plain output supplies the
// inputs of the average. The division rounds down, and the first sample is averaged with 128.
TEST(VtpcmStream, DecodeFilterAveragesWithTheUnfilteredPreviousSample)
{
    Bytes const source = test_signal(2 * kVtpcmSamplesPerBlock);
    Bytes coded(20);
    ASSERT_EQ(vtpcm_encode(source.data(), static_cast<LONG>(source.size()), coded.data(), 4, false), 20);
    Bytes plain(source.size());
    Bytes filtered(source.size());
    ASSERT_EQ(vtpcm_decode(coded.data(), 20, plain.data(), 4, false), 38);
    ASSERT_EQ(vtpcm_decode(coded.data(), 20, filtered.data(), 4, true), 38);
    int previous = 128;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(filtered[i], (plain[i] + previous) / 2) << i;
        // The unfiltered sample is carried on; carrying filtered[i] would turn the two-sample
        // average into one that trails over all earlier samples.
        previous = plain[i];
    }
}

TEST(VtpcmStream, EncodesIntoTheSameBufferBehindTheSource)
{
    // Five whole blocks and 7 samples over, so the output starts behind samples that are not coded
    // themselves.
    constexpr LONG kCount = 5 * kVtpcmSamplesPerBlock + 7;
    Bytes const source = test_signal(kCount);
    for (int rate_code : {4, 3, 2, 1}) {
        Bytes separate(5 * kVtpcmMaxBlockBytes);
        LONG const bytes = vtpcm_encode(source.data(), kCount, separate.data(), rate_code, true);
        separate.resize(static_cast<std::size_t>(bytes));

        Bytes shared = source;
        shared.resize(source.size() + 5 * kVtpcmMaxBlockBytes);
        // The coded bytes begin right after the last source sample. The source must come through
        // unchanged, and the result must equal the one written to a separate buffer.
        ASSERT_EQ(vtpcm_encode(shared.data(), kCount, shared.data() + kCount, rate_code, true), bytes);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), shared.begin())) << "rate " << rate_code;
        EXPECT_EQ(Bytes(shared.begin() + kCount, shared.begin() + kCount + bytes), separate) << "rate " << rate_code;
    }
}

} // namespace
