// The effects' loops against the plain per-value formulas they stand for: for every
// format, lengths that are no multiple of any vector width, and values at the limits, the
// loops give exactly the bytes of the formulas, and the Undo of an effect that keeps a
// copy brings back exactly the bytes that were there.

#include "edit_fixture.h"

#include "core/parts.h"

#include <cstdint>
#include <random>
#include <utility>

namespace {

// The formulas, one value at a time: an 8-bit value is the byte's offset from 128.
struct Values {
    // Decides how v is read: 8-bit bytes 0 to 255 stand for offsets -128 to 127, while 16-bit
    // values are signed already. The formulas can then treat silence as 0 in both formats.
    bool eight_bit;
    int channels;
    std::vector<int> v; // bytes for 8-bit, signed values for 16-bit

    int offset(std::size_t i) const { return eight_bit ? v[i] - 128 : v[i]; }
    // Takes an offset, not a byte, and limits it to the format: an 8-bit offset of 130 would be
    // byte 258 and is stored as 255.
    void set(std::size_t i, int value)
    {
        v[i] = eight_bit ? std::clamp(value + 128, 0, 255) : std::clamp(value, -32768, 32767);
    }
};

// Multiplies before dividing, and the integer division cuts toward zero, so an offset of -1 turned
// down to 75 percent becomes 0.
void volume_formula(Values& s, int increase)
{
    int const factor = increase ? 125 : 75;
    for (std::size_t i = 0; i < s.v.size(); ++i)
        s.set(i, s.offset(i) * factor / 100);
}

// Takes one peak over all channels in a first pass and scales by it in a second, so the balance
// between the channels stays.
void normalize_formula(Values& s)
{
    // max stays 0 when there are only negative offsets, and the peak then comes from min. min
    // starts no lower than the largest offset of the format, so it ends as the true minimum.
    int max = 0, min = s.eight_bit ? 128 : 32767;
    for (std::size_t i = 0; i < s.v.size(); ++i) {
        max = std::max(max, s.offset(i));
        min = std::min(min, s.offset(i));
    }
    int const peak = std::max(max, std::abs(min));
    // Silence has no peak to scale by; going on would divide by zero.
    if (peak == 0)
        return;
    for (std::size_t i = 0; i < s.v.size(); ++i) {
        if (s.eight_bit) {
            // The 128 is added before the cut to int, so 8-bit results round down, not toward
            // zero: with a peak of 28, offset -1 gives 123.43 and is stored as 123, which is
            // offset -5 and not -4. A positive peak gives 256 and is limited to 255.
            double const scaled = s.offset(i) * (128.0 / peak) + 128.0;
            s.v[i] = std::clamp(static_cast<int>(std::clamp(scaled, -1.0, 256.0)), 0, 255);
        } else {
            // Here the signed value itself is cut, toward zero. With a peak of 32768 the factor is
            // just below 1, so 1000 becomes 999.
            s.set(i, static_cast<int>(s.v[i] * (32767.0 / peak)));
        }
    }
}

// The gain follows the frame number, so the channels of a frame share it. Over 4 frames a fade in
// gives 0, 1/4, 2/4, 3/4 and a fade out 4/4, 3/4, 2/4, 1/4: the first does not reach full volume,
// nor the second silence.
void fade_formula(Values& s, int fade_in)
{
    auto const count = static_cast<LONG>(s.v.size() / static_cast<std::size_t>(s.channels));
    for (std::size_t i = 0; i < s.v.size(); ++i) {
        auto const frame = static_cast<LONG>(i / static_cast<std::size_t>(s.channels));
        // 64 bits wide, because frame times offset can leave the 32-bit range in a 16-bit sound of
        // more than 65536 frames.
        std::int64_t const gain = fade_in ? frame : count - frame;
        s.set(i, static_cast<int>(gain * s.offset(i) / count));
    }
}

// Adds one delayed copy, read from the values as they were, so an echo is not echoed again.
// delay_frames must not be negative, or the loop would run on below index 0.
void echo_formula(Values& s, std::int64_t delay_frames, int volume)
{
    // Counted in values, so that an echo lands on its own channel: 2 frames of stereo are 4
    // values.
    std::int64_t const lag = delay_frames * s.channels;
    std::vector<int> const before = s.v;
    Values old{s.eight_bit, s.channels, before};
    // Values before lag have nothing to echo and stay. The index is signed, so a lag past the end,
    // or an empty sound, skips the loop.
    for (std::int64_t i = static_cast<std::int64_t>(s.v.size()) - 1; i >= lag; --i)
        s.set(static_cast<std::size_t>(i),
              old.offset(static_cast<std::size_t>(i)) + (old.offset(static_cast<std::size_t>(i - lag)) * volume) / 100);
}

// Puts after each frame the average of it and the next, channel by channel, which doubles the
// length: 10, 20, 30 becomes 10, 15, 20, 25, 30, 30.
void slower_formula(Values& s)
{
    std::size_t const c = static_cast<std::size_t>(s.channels);
    std::size_t const frames = s.v.size() / c;
    std::vector<int> out;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t k = 0; k < c; ++k)
            out.push_back(s.v[f * c + k]);
        for (std::size_t k = 0; k < c; ++k) {
            // The last frame has no next one and is averaged with itself, so it appears twice.
            int const a = s.v[f * c + k], b = s.v[std::min(f + 1, frames - 1) * c + k];
            // Bytes are not negative, so the shift equals a division by 2. For signed values the
            // two differ: -3 and 0 give -1 by division, where a shift would give -2.
            out.push_back(s.eight_bit ? (a + b) >> 1 : (a + b) / 2);
        }
    }
    s.v = out;
}

// Keeps the frames with even numbers. An odd frame at the end is dropped as well: 5 frames give 2,
// numbers 0 and 2.
void faster_formula(Values& s)
{
    std::size_t const c = static_cast<std::size_t>(s.channels);
    std::size_t const frames = s.v.size() / c;
    std::vector<int> out;
    for (std::size_t f = 0; f < frames / 2; ++f)
        for (std::size_t k = 0; k < c; ++k)
            out.push_back(s.v[(f == 0 ? 0 : 2 * f) * c + k]);
    s.v = out;
}

// Random values with the limits and silence mixed in.
std::vector<int> random_values(bool eight_bit, std::size_t count, std::mt19937& random, int spread)
{
    int const lo = eight_bit ? 0 : -32768, hi = eight_bit ? 255 : 32767, mid = eight_bit ? 128 : 0;
    // A spread of 300 keeps 16-bit values quiet, between -300 and 300, but covers the whole 8-bit
    // range once limited to it.
    std::uniform_int_distribution<int> any(std::max(lo, mid - spread), std::min(hi, mid + spread));
    std::vector<int> out(count);
    for (auto& value : out) {
        // Three draws in eight are a limit or silence, so that saturation and both signs turn up
        // even in short sounds.
        switch (random() % 8) {
        case 0: value = lo; break;
        case 1: value = hi; break;
        case 2: value = mid; break;
        default: value = any(random); break;
        }
    }
    return out;
}

// The cast to 16 unsigned bits keeps the bit pattern of a negative value: -1 is put as 65535.
Bytes bytes_of_values(bool eight_bit, std::vector<int> const& values)
{
    Bytes out;
    for (int value : values) {
        if (eight_bit)
            out.push_back(static_cast<std::uint8_t>(value));
        else
            put16(out, static_cast<std::uint16_t>(value));
    }
    return out;
}

TEST_F(EditTest, EffectLoopsGiveTheBytesOfThePerValueFormulas)
{
    struct Effect {
        char const* name;
        std::function<void()> run;
        std::function<void(Values&)> formula;
        bool undo_restores = true; // false: Undo runs the opposite step, which may round
    };
    // These must agree with the 8 and 100 that the echo entry below hands to its formula. At 100
    // percent two values near a limit add up past it, which tests the clamping.
    EchoDelayMs = 1; // 8 frames at 8000 Hz
    EchoVolume = 100;
    Effect const effects[] = {
        {"volume up", [] { do_volume(1); }, [](Values& s) { volume_formula(s, 1); }, false},
        {"volume down", [] { do_volume(0); }, [](Values& s) { volume_formula(s, 0); }, false},
        {"normalize", do_normalize, normalize_formula},
        {"fade in", [] { do_fade(1); }, [](Values& s) { fade_formula(s, 1); }},
        {"fade out", [] { do_fade(0); }, [](Values& s) { fade_formula(s, 0); }},
        {"echo", do_echo, [](Values& s) { echo_formula(s, 8, 100); }},
        {"slower", do_speedslow, slower_formula},
        {"faster", do_speedfast, faster_formula, false},
    };
    std::mt19937 random(31337);
    // The shortest length is one frame more than the echo's delay of 8, so even there one frame
    // receives an echo.
    std::size_t const lengths[] = {9, 31, 33, 63, 1001, 4099};
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (std::size_t frames : lengths)
                for (int spread : {300, 40000})
                    for (auto const& effect : effects) {
                        bool const eight_bit = bits == 8;
                        std::vector<int> const values =
                            random_values(eight_bit, frames * static_cast<std::size_t>(channels), random, spread);
                        Bytes const before = bytes_of_values(eight_bit, values);
                        load(pcm_format(channels, bits, 8000), before);
                        // Drops what the previous effect left for Undo, so that the undo below can
                        // only come from this one.
                        FreeUndo();
                        UndoRec = UndoRecord{};
                        select(0, Doc.Snvalid);
                        effect.run();
                        Values want{eight_bit, channels, values};
                        effect.formula(want);
                        std::string const where = std::string(effect.name) + ", " + std::to_string(bits) + "-bit, " +
                            std::to_string(channels) + " channel(s), " + std::to_string(frames) + " frames";
                        // Compares whole byte strings, so a wrong length after slower or faster
                        // fails too.
                        EXPECT_EQ(document_bytes(), bytes_of_values(eight_bit, want.v)) << where;
                        if (!effect.undo_restores)
                            continue;
                        UndoCommand();
                        EXPECT_EQ(document_bytes(), before) << where << ", undone";
                    }
}

TEST_F(EditTest, EchoAtEveryDelayAndVolumeGivesTheBytesOfTheFormula)
{
    std::mt19937 random(7);
    // Both loops run at 1000 Hz, where a millisecond is one frame, so delay_ms can go to the
    // formula unchanged. A delay of 0 adds each value to itself; delays of a few frames put source
    // and target so close that an in-place loop could read values it has already changed.
    for (int bits : {8, 16})
        for (LONG delay_ms : {0, 1, 2, 3, 7, 30})
            for (int volume : {0, 1, 33, 100}) {
                bool const eight_bit = bits == 8;
                std::vector<int> const values = random_values(eight_bit, 2 * 301, random, 40000);
                load(pcm_format(2, bits, 1000), bytes_of_values(eight_bit, values));
                EchoDelayMs = delay_ms;
                EchoVolume = static_cast<std::int16_t>(volume);
                select(0, Doc.Snvalid);
                do_echo();
                Values want{eight_bit, 2, values};
                echo_formula(want, delay_ms, volume);
                EXPECT_EQ(document_bytes(), bytes_of_values(eight_bit, want.v))
                    << bits << "-bit, delay " << delay_ms << " ms, volume " << volume;
            }
}

// The bytes of an undo slot, empty when it holds nothing.
Bytes slot_bytes(HGLOBAL slot)
{
    // An unused slot compares equal to another unused one, as both give no bytes.
    if (!slot)
        return {};
    auto const* at = static_cast<const BYTE*>(GlobalLock(slot));
    // Copied before the unlock, since the address is only good while the block is locked.
    Bytes out(at, at + GlobalSize(slot));
    GlobalUnlock(slot);
    return out;
}

// Long ranges are split into parts that threads do at once. Split into every count of
// parts (ranges that begin anywhere in the sound, parts that end at any value, echoes
// that reach across a part or beyond the next), every operation leaves the bytes, the
// undo record and, undone, the sound that one part leaves; and Undo brings back the
// sound as it was.
TEST_F(EditTest, RangesSplitIntoPartsGiveTheBytesOfOnePart)
{
    struct Operation {
        char const* name;
        std::function<void()> run;
        bool undo_restores = true; // false: Undo runs the opposite step, which may round
    };
    // Each echo sets its own delay as it runs. At 1000 Hz they are 1 and 9 frames, so the longer
    // one does not fit ranges of 7 frames or fewer.
    Operation const operations[] = {
        {"volume up", [] { do_volume(1); }, false},
        {"volume down", [] { do_volume(0); }, false},
        {"normalize", do_normalize},
        {"fade in", [] { do_fade(1); }},
        {"fade out", [] { do_fade(0); }},
        {"echo 1 ms", [] {
             EchoDelayMs = 1;
             do_echo();
         }},
        {"echo 9 ms", [] {
             EchoDelayMs = 9;
             do_echo();
         }},
        {"slower", do_speedslow},
        {"mute", do_mute},
        {"delete", do_delete},
        {"mix", [] { do_paste(IDM_PASTEMIX); }},
        {"insert", [] { do_paste(IDM_PASTE); }},
    };
    struct Outcome {
        // The two slots are kept as copied bytes, not handles, because handles would differ from
        // run to run and Undo may change the slots.
        Bytes sound, data_slot, replaced_slot, undone;
        LONG pos = 0, samples = 0, undo_pos = 0, undo_samples = 0;
        bool operator==(const Outcome&) const = default;
    };
    std::mt19937 random(2718);
    EchoVolume = 60;
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (std::size_t frames : {1, 2, 3, 7, 257, 1001})
                for (auto const& operation : operations) {
                    bool const eight_bit = bits == 8;
                    Bytes const before = bytes_of_values(
                        eight_bit, random_values(eight_bit, (frames + 5) * static_cast<std::size_t>(channels), random, 40000));
                    // The clipboard holds a sound of another rate and width, one channel more
                    // or less, a few frames longer than the range.
                    SoundFormat const other = pcm_format(3 - channels, 24 - bits, 1500);
                    // 3 - channels swaps 1 and 2, and 24 - bits swaps 8 and 16. For a range of 257
                    // frames the clipboard gets 387 frames at 1500 Hz, which last as long as 258
                    // at the document's 1000 Hz.
                    source.image = wave_image(other, bytes_of_values(!eight_bit, random_values(!eight_bit,
                        (frames * 3 / 2 + 2) * static_cast<std::size_t>(3 - channels), random, 40000)));
                    // Starts from the same bytes and an empty undo record each time, so that two
                    // outcomes can differ only through the count of parts.
                    auto const run = [&](unsigned parts) {
                        core::test::SplitRangesInto(parts);
                        load(pcm_format(channels, bits, 1000), before);
                        FreeUndo();
                        UndoRec = UndoRecord{};
                        // The sound is 5 frames longer than the range, which leaves 3 frames
                        // before it and 2 after it to show writes outside.
                        select(3, static_cast<LONG>(frames));
                        operation.run();
                        // Taken before UndoCommand, which may change the slots and the record;
                        // undone is filled in afterwards.
                        Outcome out{document_bytes(), slot_bytes(UndoRec.UndoDataSlot),
                                    slot_bytes(UndoRec.UndoReplacedSlot), {}, Doc.EDpos, Doc.EDSamples,
                                    UndoRec.UndoPos, UndoRec.UndoSamples};
                        UndoCommand();
                        out.undone = document_bytes();
                        // Reset only now, so that Undo too runs with the forced count of parts.
                        core::test::SplitRangesInto(0);
                        return out;
                    };
                    Outcome const alone = run(1);
                    // Seven parts are more than the shortest ranges have frames, which tests parts
                    // that would come out empty.
                    for (unsigned parts : {2u, 3u, 4u, 7u})
                        EXPECT_TRUE(run(parts) == alone)
                            << operation.name << ", " << bits << "-bit, " << channels << " channel(s), " << frames
                            << " frames, " << parts << " parts";
                    // Checking the single-part run is enough, as the others were just compared
                    // with it, undone sound included.
                    if (operation.undo_restores) {
                        EXPECT_EQ(alone.undone, before) << operation.name;
                    }
                }
}

} // namespace
