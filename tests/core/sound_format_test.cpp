/*
 * Checks the arithmetic that turns samples into bytes, milliseconds and back, the format records
 * built from a compression index, and the overlapping byte copy. Most cases are rows of a table
 * run through one loop, with the row's name or index printed on failure. The expected numbers
 * depend on truncation, so a change in rounding shows up as a difference of one unit or one whole
 * block.
 */
#include "core/sound_format.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

// Always mono, which costs nothing here: the compressed formats have one channel even when stereo
// is asked for.
SoundFormat compressed(int index, DWORD rate) { return FormatForCompression(index, false, rate); }

struct CountCase {
    const char* name;
    SoundFormat format;
    LONG samples;
    LONG bytes;
};

TEST(SoundFormatArithmetic, SamplesToBytesRoundsDownToWholeBlocks)
{
    // The compressed rows sit on either side of a block edge. For 19 samples, 19 * 5802 / 11025 is
    // 9.998 bytes, short of a 10-byte block, so the result is 0; 20 samples give 10.5 and one
    // block.
    const CountCase cases[] = {
        {"pcm16 stereo 22050", pcm_format(2, 16, 22050), 1000, 4000},
        {"pcm8 mono 11025", pcm_format(1, 8, 11025), 11025, 11025},
        {"vtpcm low 19 samples", compressed(COMP_VTPCM_LOW, 11025), 19, 0},
        {"vtpcm low 20 samples", compressed(COMP_VTPCM_LOW, 11025), 20, 10},
        {"vtpcm low 38 samples", compressed(COMP_VTPCM_LOW, 11025), 38, 10},
        {"adpcm 512 at 11025", compressed(COMP_ADPCM, 11025), 512, 0},
        {"adpcm 512 at 22050", compressed(COMP_ADPCM, 22050), 512, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SamplesToBytes(c.format, c.samples), c.bytes) << c.name;
}

TEST(SoundFormatArithmetic, BytesToSamplesAndMilliseconds)
{
    EXPECT_EQ(BytesToSamples(pcm_format(2, 16, 22050), 4000), 1000);
    EXPECT_EQ(BytesToSamples(compressed(COMP_VTPCM_LOW, 11025), 10), 19);
    // 10000 * 11025 / 5802 is 19002.06, two more than 1000 blocks of 19 samples, because the
    // average rate was itself rounded down.
    EXPECT_EQ(BytesToSamples(compressed(COMP_VTPCM_LOW, 11025), 10000), 19002);
    SoundFormat const f = pcm_format(1, 8, 11025);
    EXPECT_EQ(SamplesToMs(f, 11025), 1000);
    EXPECT_EQ(SamplesToMs(f, 11024), 999);
    EXPECT_EQ(MsToSamples(f, 1000), 11025);
}

TEST(SoundFormatArithmetic, MulDivTruncatesTowardZeroAndSurvivesBadDivisors)
{
    EXPECT_EQ(MulDiv32(7, 3, 2), 10);
    EXPECT_EQ(MulDiv32(-7, 3, 2), -10);
    EXPECT_EQ(MulDiv32(0x40000000, 8, 2), INT32_MAX); // beyond 32 bits: clamped
    EXPECT_EQ(MulDiv32(5, 5, 0), 0);
    SoundFormat broken = pcm_format(1, 8, 8000);
    // A zero average rate would be the divisor here, and the answer is 0. With the rate restored,
    // the zero block size means no rounding to blocks: 100 samples stay 100 bytes.
    broken.nAvgBytesPerSec = 0;
    broken.nBlockAlign = 0;
    EXPECT_EQ(BytesToSamples(broken, 100), 0);
    broken.nAvgBytesPerSec = 8000;
    EXPECT_EQ(SamplesToBytes(broken, 100), 100);
}

TEST(SoundFormatArithmetic, FormatsBuiltFromTheSettings)
{
    struct Case {
        int index;
        bool stereo;
        WORD tag, channels, bits, align;
        DWORD avg;
    };
    // The average rates are cut, not rounded: 11025 * 10 / 19 is 5802.6 and gives 5802, and 11025
    // * 256 / 512 is 5512.5 and gives 5512.
    const Case cases[] = {
        {COMP_PCM8, false, TAG_PCM, 1, 8, 1, 11025},
        {COMP_PCM8, true, TAG_PCM, 2, 8, 2, 22050},
        {COMP_PCM16, true, TAG_PCM, 2, 16, 4, 44100},
        {COMP_VTPCM_LOW, true, TAG_VTPCM, 1, 4, 10, 5802},
        {COMP_VTPCM_MEDIUM, false, TAG_VTPCM, 1, 3, 8, 4642},
        {COMP_VTPCM_HIGH, false, TAG_VTPCM, 1, 1, 3, 1740},
        {COMP_ADPCM, true, TAG_ADPCM, 1, 4, 256, 5512},
        {9, false, TAG_PCM, 1, 8, 1, 11025}, // out of range: a usable 8-bit format
    };
    for (const auto& c : cases) {
        SoundFormat const f = FormatForCompression(c.index, c.stereo, 11025);
        EXPECT_EQ(f.wFormatTag, c.tag) << c.index;
        EXPECT_EQ(f.nChannels, c.channels) << c.index;
        EXPECT_EQ(f.wBitsPerSample, c.bits) << c.index;
        EXPECT_EQ(f.nBlockAlign, c.align) << c.index;
        EXPECT_EQ(f.nAvgBytesPerSec, c.avg) << c.index;
        EXPECT_EQ(f.nSamplesPerSec, 11025u);
        EXPECT_EQ(f.cbSize, 0);
    }
}

TEST(SoundFormatArithmetic, PlainPcmIsOneOrTwoChannelsOfEightOrSixteenBits)
{
    EXPECT_TRUE(IsPlainPcm(pcm_format(1, 8, 8000)));
    EXPECT_TRUE(IsPlainPcm(pcm_format(2, 16, 8000)));
    EXPECT_FALSE(IsPlainPcm(pcm_format(3, 16, 8000)));
    EXPECT_FALSE(IsPlainPcm(pcm_format(1, 12, 8000)));
    // Channels and bits are acceptable here, so only the tag can make the answer false.
    SoundFormat vtpcm = pcm_format(1, 8, 8000);
    vtpcm.wFormatTag = TAG_VTPCM;
    EXPECT_FALSE(IsPlainPcm(vtpcm));
}

TEST(MoveBytes, CopiesOverlappingRangesInBothDirections)
{
    // Each shift is smaller than the 23 bytes moved, so source and target overlap, and the target
    // stays within bytes 15 to 49 of the 64.
    for (int shift : {-5, -1, 1, 3, 7}) {
        std::array<BYTE, 64> buffer{};
        std::iota(buffer.begin(), buffer.end(), BYTE{0});
        std::array<BYTE, 64> expected = buffer;
        int const from = 20;
        int const count = 23;
        // The expected result is copied between two separate arrays, where overlap cannot spoil
        // it.
        std::copy(buffer.begin() + from, buffer.begin() + from + count, expected.begin() + from + shift);
        EXPECT_EQ(MoveBytes(buffer.data() + from + shift, buffer.data() + from, count), buffer.data() + from + shift);
        EXPECT_EQ(buffer, expected) << "shift " << shift;
    }
    BYTE one = 1;
    BYTE two = 2;
    MoveBytes(&one, &two, 0);
    EXPECT_EQ(one, 1);
}

} // namespace
