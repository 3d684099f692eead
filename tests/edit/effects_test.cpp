/*
 * Checks the effects on small sounds whose results can be worked out by hand, and the commands and
 * echo dialog that lead to them. A test loads a sound, selects a range, runs an effect directly or
 * through a command, and then looks at the samples, the selection, the modified flag and Undo. The
 * document, the undo record and the echo settings are shared state that the effects read, so they
 * have to be set up before the call. Several tests are about refusals: an effect that cannot run
 * must leave the sound and the earlier undo alone.
 */
#include "edit_fixture.h"

#include "platform/memory.h"

#include <numeric>

namespace {

// One row of the table. data holds raw bytes, while expected holds sample values: bytes for 8-bit
// sounds, signed numbers for 16-bit ones.
struct EffectCase {
    const char* name;
    SoundFormat format;
    Bytes data;
    std::function<void()> effect;
    std::vector<int> expected;
    LONG selected; // EDSamples afterwards
};

class EffectTable : public EditTest, public ::testing::WithParamInterface<EffectCase> { };

// Each effect on the whole sound, as the Effects menu gives it with no selection.
TEST_P(EffectTable, GivesTheStatedSamples)
{
    const EffectCase& c = GetParam();
    load(c.format, c.data);
    select(0, Doc.Snvalid);
    c.effect();
    EXPECT_EQ(sound_values(), c.expected);
    EXPECT_EQ(Doc.EDpos, 0);
    // Counted in frames, not values, and it follows the new length: slower turns 3 frames into 6,
    // faster turns 5 into 2.
    EXPECT_EQ(Doc.EDSamples, c.selected);
    EXPECT_TRUE(bUndoAvailable);
    EXPECT_EQ(shell.calls.front(), "wait");
    EXPECT_EQ(shell.calls.back(), "update"); // the cursor is back before EndEdit repaints
}

SoundFormat const m8 = pcm_format(1, 8, 8000);
SoundFormat const s8 = pcm_format(2, 8, 8000);
SoundFormat const m16 = pcm_format(1, 16, 8000);
SoundFormat const s16 = pcm_format(2, 16, 8000);

// In the stereo normalize row the peak of 100 gives a factor of 327.67 for both channels, so -50
// becomes -16383; a peak per channel would have made it -32767. In increase8, byte 228 is offset
// 100, raised to 125 and stored as 253. In fade_in8 the same offset at frame 1 of 4 becomes 25,
// byte 153. Reverse and faster move whole frames, so left and right do not swap.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectTable,
    ::testing::Values(
        EffectCase{"normalize8", m8, pcm8({100, 150, 128}), do_normalize, {0, 228, 128}, 3},
        EffectCase{"normalize16", m16, pcm16({1000, -2000}), do_normalize, {16383, -32767}, 2},
        EffectCase{"normalize8_peak_is_limited", m8, pcm8({192, 65}), do_normalize, {255, 2}, 2},
        EffectCase{"normalize16_most_negative", m16, pcm16({-32768, 1000}), do_normalize, {-32767, 999}, 2},
        EffectCase{"normalize_stereo_one_peak", s16, pcm16({100, -50, 25, 0}), do_normalize, {32767, -16383, 8191, 0},
                   2},
        EffectCase{"increase8", m8, pcm8({228, 28}), [] { do_volume(1); }, {253, 3}, 2},
        EffectCase{"increase16_limits", m16, pcm16({30000, -30000}), [] { do_volume(1); }, {32767, -32768}, 2},
        EffectCase{"decrease16", m16, pcm16({-1000}), [] { do_volume(0); }, {-750}, 1},
        EffectCase{"reverse_stereo", s16, pcm16({1, 2, 3, 4, 5, 6}), do_reverse, {5, 6, 3, 4, 1, 2}, 3},
        EffectCase{"reverse_odd", m8, pcm8({1, 2, 3}), do_reverse, {3, 2, 1}, 3},
        EffectCase{"faster8", m8, pcm8({1, 2, 3, 4, 5, 6, 7, 8}), do_speedfast, {1, 3, 5, 7}, 4},
        EffectCase{"faster5", m8, pcm8({1, 2, 3, 4, 5}), do_speedfast, {1, 3}, 2},
        EffectCase{"faster_stereo", s8, pcm8({1, 2, 3, 4, 5, 6, 7, 8}), do_speedfast, {1, 2, 5, 6}, 2},
        EffectCase{"slower8", m8, pcm8({10, 20, 30}), do_speedslow, {10, 15, 20, 25, 30, 30}, 6},
        EffectCase{"slower16", m16, pcm16({-3, 0}), do_speedslow, {-3, -1, 0, 0}, 4},
        EffectCase{"slower_stereo", s16, pcm16({0, 10, 4, 20}), do_speedslow, {0, 10, 2, 15, 4, 20, 4, 20}, 4},
        EffectCase{"fade_in16", m16, pcm16({1000, 1000, 1000, 1000}), [] { do_fade(1); }, {0, 250, 500, 750}, 4},
        EffectCase{"fade_out16", m16, pcm16({1000, 1000, 1000, 1000}), [] { do_fade(0); }, {1000, 750, 500, 250}, 4},
        EffectCase{"fade_in8", m8, pcm8({228, 228, 228, 228}), [] { do_fade(1); }, {128, 153, 178, 203}, 4},
        EffectCase{"fade_in_stereo", s16, pcm16({800, -800, 800, -800}), [] { do_fade(1); }, {0, 0, 400, -400}, 2}),
    [](const auto& test_info) { return std::string{test_info.param.name}; });

TEST_F(EditTest, EchoAddsOneDelayedCopyInsideTheRange)
{
    SoundFormat const f = pcm_format(1, 16, 11025);
    Bytes data;
    // Two impulses exactly one delay apart: 150 * 11025 / 1000 is 1653.75, cut to 1653. The second
    // one receives the echo of the first and sends its own.
    for (int i = 0; i < 4000; ++i)
        put16(data, static_cast<std::uint16_t>(i == 0 ? 4000 : (i == 1653 ? 100 : 0)));
    load(f, data);
    select(0, Doc.Snvalid);
    do_echo(); // 150 ms at 11025 Hz: 1653 frames
    std::vector<int> values = sound_values();
    EXPECT_EQ(values[0], 4000);
    EXPECT_EQ(values[1653], 100 + 1000);
    // Feedback would echo the new 1100 and give 275 here.
    EXPECT_EQ(values[2 * 1653], 25); // no feedback: the echo of the original 100 only
    // The sum shows an echo that landed anywhere else, which the three single checks would miss.
    EXPECT_EQ(std::accumulate(values.begin(), values.end(), 0), 4000 + 1100 + 25);

    // 8-bit stereo, two frames of delay at 1000 Hz, with the limits.
    load(pcm_format(2, 8, 1000), pcm8({228, 28, 128, 128, 250, 10}));
    EchoDelayMs = 2;
    EchoVolume = 100;
    select(0, 3);
    do_echo();
    // Only the third frame lies 2 frames after another. Its offsets 122 and -118 get 100 and -100
    // added, which passes both limits, so they end as 255 and 0.
    EXPECT_EQ(sound_values(), (std::vector<int>{228, 28, 128, 128, 255, 0}));
}

// A delay the range is not longer than, and a negative delay, give no echo and leave no
// trace: nothing before or after the range is read or written.
TEST_F(EditTest, EchoThatCannotFitChangesNothing)
{
    // The range is 1000 frames at 1000 Hz, so 1000 is the shortest delay that no longer fits. The
    // last value is the lowest a 32-bit LONG holds, written as a subtraction because 2147483648
    // itself does not fit.
    for (LONG delay : {2000L, 1000L, -1L, -150L, -2147483647L - 1}) {
        SCOPED_TRACE(delay);
        load(pcm_format(1, 8, 1000), Bytes(1000, 200));
        // Cleared after the load, so that a set flag could only come from the echo.
        Doc.bModified = false;
        EchoDelayMs = delay;
        select(0, 1000);
        do_echo();
        EXPECT_EQ(document_bytes(), Bytes(1000, 200));
        EXPECT_FALSE(Doc.bModified);
        EXPECT_FALSE(bUndoAvailable);
    }
}

TEST_F(EditTest, NormalizeOfSilenceLeavesUndoAsItWas)
{
    load(pcm_format(1, 8, 8000), pcm8({128, 128, 10}));
    select(2, 1);
    // Silences the only sample that is not silent and leaves an undo behind, which the Normalize
    // must not replace.
    do_mute();
    Doc.bModified = false;
    select(0, 3);
    do_normalize();
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 128, 128}));
    EXPECT_FALSE(Doc.bModified);
    UndoCommand(); // still the Mute's undo
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 128, 10}));
}

TEST_F(EditTest, SlowerThatCannotGrowChangesNothing)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3}));
    select(0, 2);
    // Gives Undo something to hold before the Slower that fails.
    do_reverse();
    select(1, 2);
    // Set right before the call, so that the failure meets Slower's allocation and not one made by
    // the Reverse.
    platform::test::FailAllocations(1);
    do_speedslow();
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 2);
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "wait"), 2);
    // One pair comes from the Reverse and one from the refused Slower: the cursor has to return on
    // the failing path too.
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "arrow"), 2);
    UndoCommand(); // the Reverse is still the operation to undo
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3}));
}

// A sound may not grow past what one block holds. A byte rate that leaves room for only
// 15 999 frames in a block stands in for a sound near 2 GiB: Slower, which would double
// 10 000 of 10 000 frames, is refused before anything is allocated, and the sound stays.
TEST_F(EditTest, SlowerPastTheLargestBlockIsRefused)
{
    Bytes samples(10000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i % 200);
    std::vector<int> const values(samples.begin(), samples.end());
    load(pcm_format(1, 8, 8000), samples);
    select(0, 10000);
    // Counted after the load, so that an equal count later means the refused call left no block
    // behind and freed none.
    std::size_t const blocks = platform::test::LiveBlockCount();
    DWORD const byte_rate = Doc.Sformat->nAvgBytesPerSec;
    Doc.Sformat->nAvgBytesPerSec = 0x40000000; // (2 GiB - 5) * 8000 / 2^30 frames
    do_speedslow();
    // Put back before the checks, so that the false rate does not reach code that reads the format
    // later.
    Doc.Sformat->nAvgBytesPerSec = byte_rate;
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), values);
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks);
    EXPECT_FALSE(Doc.bModified);
}

TEST_F(EditTest, EffectsLeaveOtherSoundsAlone)
{
    SoundFormat twelve_bit = pcm_format(1, 16, 8000);
    // Changed after the format is built, so only the sample width is unusual and the other fields
    // remain those of a 16-bit sound.
    twelve_bit.wBitsPerSample = 12;
    for (const SoundFormat& f : {FormatForCompression(COMP_ADPCM, false, 11025), twelve_bit}) {
        Bytes const data(512, 0x33);
        load(f, data);
        // Relies on the effects' command numbers being consecutive from Normalize to Fade Out.
        for (int id = IDM_NORMALIZE; id <= IDM_FADE_OUT; ++id) {
            select(0, 0);
            command(id);
        }
        EXPECT_EQ(document_bytes(), data);
        EXPECT_FALSE(Doc.bModified);
        EXPECT_FALSE(bUndoAvailable);
    }
}

TEST_F(EditTest, EffectWithoutSelectionActsOnTheWholeSoundAndSelectsIt)
{
    load(pcm_format(1, 8, 8000), pcm8({100, 150, 128}));
    // A position without a length, which is how an empty selection looks.
    select(1, 0);
    EXPECT_EQ(command(IDM_NORMALIZE), 1);
    EXPECT_EQ(sound_values(), (std::vector<int>{0, 228, 128}));
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, 3);

    select(1, 1); // a selection is kept
    // Reversing a single frame changes no sample, so this step is only about the selection.
    command(IDM_REVERSE);
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 1);
    select(1, 0); // Delete is not an effect: nothing selected, nothing deleted
    command(IDM_DELETE);
    EXPECT_EQ(Doc.Snvalid, 3);
}

TEST_F(EditTest, EchoDialogReadsAndLimitsItsFields)
{
    EchoDialogTexts const start = EchoDialogInitialTexts();
    EXPECT_EQ(start.delay, "150");
    EXPECT_EQ(start.volume, "25");
    struct Case {
        const char* delay;
        const char* volume;
        LONG delay_ms;
        int volume_percent;
    };
    // Leading spaces and a sign are accepted and reading stops at the first other character, so
    // "+7 8" is 7; text without digits gives 0. The delay may be negative, while the volume is
    // kept within 0 to 100. 65536 must give 100: cut to 16 bits before the limit, it would become
    // 0.
    for (const Case& c : {
             Case{"200", "50", 200, 50},
             Case{"  -20ms", "150", -20, 100},
             Case{"0", "-5", 0, 0},
             Case{"abc", "", 0, 0},
             Case{"+7 8", " 42%", 7, 42},
             Case{"99999999999", "65536", 2147483647, 100},
             Case{"-99999999999", "-70000", -2147483647 - 1, 0},
         }) {
        SCOPED_TRACE(c.delay);
        EchoDialogOk(c.delay, c.volume);
        EXPECT_EQ(EchoDelayMs, c.delay_ms);
        EXPECT_EQ(EchoVolume, c.volume_percent);
    }
    // The 5 is character 80 and is cut off, which leaves only spaces and so a delay of 0.
    EchoDialogOk(std::string(79, ' ') + "5", "10"); // only the first 79 characters count
    EXPECT_EQ(EchoDelayMs, 0);
    EXPECT_EQ(EchoDialogInitialTexts().volume, "10");
}

TEST_F(EditTest, EchoCommandRunsOnlyWhenTheDialogSaysOk)
{
    load(pcm_format(1, 8, 1000), pcm8({228, 128, 128}));
    select(0, 0);
    // The callback takes the place of the dialog. A cancelled echo still returns 1, but the sound
    // stays.
    EXPECT_EQ(RunEditCommand(IDM_ECHO, [] { return false; }), 1);
    EXPECT_EQ(sound_values(), (std::vector<int>{228, 128, 128}));
    // Nothing is selected yet, so this accepted echo changes nothing; otherwise the second sample
    // would be 178 in the final check.
    RunEditCommand(IDM_ECHO, [] {
        EchoDialogOk("1", "50");
        return true;
    });
    // RunEditCommand does not widen an empty selection itself, so this has to come first. Then 50
    // percent of offset 100 lands 2 frames later, as byte 178.
    SelectWholeSoundForEffect(IDM_ECHO);
    RunEditCommand(IDM_ECHO, [] {
        EchoDialogOk("2", "50");
        return true;
    });
    EXPECT_EQ(sound_values(), (std::vector<int>{228, 128, 178}));
}

} // namespace
