#include "edit/effects.h"

#include "core/document.h"
#include "edit/undo.h"
#include "edit_internal.h"

#include <array>
#include <cstdint>
#include <cstdlib>

LONG EchoDelayMs = 150;
std::int16_t EchoVolume = 25;

using namespace edit_detail;

namespace {

// The range the effects work on: the selection's first value and its count of values
// (frames times channels), once the sound and the selection have been checked.
struct Range {
    BYTE* bytes = nullptr;
    std::int64_t values = 0;
    bool eight_bit = false;
    int channels = 1;
};

bool effect_range(Range& range)
{
    if (!editable() || !selection_in_sound())
        return false;
    const SoundFormat& f = *Doc.Sformat;
    range.eight_bit = f.wBitsPerSample == 8;
    range.channels = f.nChannels;
    range.values = static_cast<std::int64_t>(Doc.EDSamples) * f.nChannels;
    range.bytes = Doc.EDSamples == 0 ? nullptr : Doc.Sdata.bytes + frame_offset(Doc.EDpos);
    return true;
}

// The 16-bit values of the range. The buffer holds whole 16-bit values at even offsets,
// and the loops below read and write them as such so that the compiler vectorises them.
std::int16_t* values16(const Range& range) { return reinterpret_cast<std::int16_t*>(range.bytes); }

// Every byte of an 8-bit range mapped through a table of the 256 results.
void map_bytes(const Range& range, const std::array<BYTE, 256>& table)
{
    BYTE* p = range.bytes;
    for (std::int64_t i = 0; i < range.values; ++i)
        p[i] = table[p[i]];
}

// The table of an 8-bit change: `change` takes the offset from silence and gives the new
// offset, which is limited to the range of the samples.
template <typename Change>
std::array<BYTE, 256> byte_table(Change change)
{
    std::array<BYTE, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<BYTE>(clamp8(change(b - 128) + 128));
    return table;
}

// v * Num / Den truncated toward zero, limited to 16 bits, over a 16-bit range. The two
// volume steps are x 125 / 100 = x 5 / 4 and x 75 / 100 = x 3 / 4: the same quotient.
template <int Num, int Den>
VELMORA_LOOP_BODY void scale16(std::int16_t* p, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        p[i] = static_cast<std::int16_t>(clamp16(p[i] * Num / Den));
}

VELMORA_VECTOR_LOOP void volume16_up(std::int16_t* p, std::int64_t count) { scale16<5, 4>(p, count); }
VELMORA_VECTOR_LOOP void volume16_down(std::int16_t* p, std::int64_t count) { scale16<3, 4>(p, count); }

// The peaks of a 16-bit range, and its values times `scale` truncated toward zero.
VELMORA_VECTOR_LOOP void peaks16(std::int16_t const* p, std::int64_t count, int& low, int& high)
{
    int lo = 32767, hi = -32768;
    for (std::int64_t i = 0; i < count; ++i) {
        lo = std::min<int>(lo, p[i]);
        hi = std::max<int>(hi, p[i]);
    }
    low = lo;
    high = hi;
}

VELMORA_VECTOR_LOOP void normalize16(std::int16_t* p, std::int64_t count, double scale)
{
    for (std::int64_t i = 0; i < count; ++i)
        p[i] = static_cast<std::int16_t>(clamp16(static_cast<int>(p[i] * scale)));
}

// gain * v / count truncated toward zero: gain * v is exact in a double, and the quotient
// of two exact values, rounded once, truncates to the integer quotient because |v| is at
// most 32768 and count below 2^31, so a fraction never comes closer to an integer than
// 1 / count, far beyond the rounding error.
VELMORA_LOOP_BODY int fade_value(double gain, int v, double count) { return static_cast<int>(gain * v / count); }

template <bool EightBit, int Channels>
VELMORA_LOOP_BODY void fade_frames(BYTE* bytes, LONG count, bool fade_in)
{
    double const total = count;
    for (LONG frame = 0; frame < count; ++frame) {
        double const gain = fade_in ? frame : count - frame;
        for (int c = 0; c < Channels; ++c) {
            std::size_t const i = static_cast<std::size_t>(frame) * Channels + static_cast<std::size_t>(c);
            if constexpr (EightBit) {
                bytes[i] = static_cast<BYTE>(clamp8(fade_value(gain, bytes[i] - 128, total) + 128));
            } else {
                auto* p = reinterpret_cast<std::int16_t*>(bytes);
                p[i] = static_cast<std::int16_t>(clamp16(fade_value(gain, p[i], total)));
            }
        }
    }
}

// The echo over values [lag, count): each value gets (its value `lag` earlier) x volume
// / 100 added, from the values as they were. Done from the end in pieces no longer than
// the lag, so every piece reads only values that no piece has written yet.
VELMORA_VECTOR_LOOP void fade8_mono(BYTE* bytes, LONG count, bool fade_in) { fade_frames<true, 1>(bytes, count, fade_in); }
VELMORA_VECTOR_LOOP void fade8_stereo(BYTE* bytes, LONG count, bool fade_in) { fade_frames<true, 2>(bytes, count, fade_in); }
VELMORA_VECTOR_LOOP void fade16_mono(BYTE* bytes, LONG count, bool fade_in) { fade_frames<false, 1>(bytes, count, fade_in); }
VELMORA_VECTOR_LOOP void fade16_stereo(BYTE* bytes, LONG count, bool fade_in) { fade_frames<false, 2>(bytes, count, fade_in); }

void fade(BYTE* bytes, LONG count, bool fade_in, bool eight_bit, int channels)
{
    if (channels == 2)
        eight_bit ? fade8_stereo(bytes, count, fade_in) : fade16_stereo(bytes, count, fade_in);
    else
        eight_bit ? fade8_mono(bytes, count, fade_in) : fade16_mono(bytes, count, fade_in);
}

VELMORA_VECTOR_LOOP void echo16(std::int16_t* p, std::int64_t count, std::int64_t lag, int volume)
{
    if (lag == 0) {
        for (std::int64_t i = 0; i < count; ++i)
            p[i] = static_cast<std::int16_t>(clamp16(p[i] + (p[i] * volume) / 100));
        return;
    }
    for (std::int64_t end = count; end > lag;) {
        std::int64_t const start = std::max(lag, end - lag);
        std::int16_t* __restrict out = p + start;
        std::int16_t const* __restrict in = p + start - lag;
        for (std::int64_t i = 0; i < end - start; ++i)
            out[i] = static_cast<std::int16_t>(clamp16(out[i] + (in[i] * volume) / 100));
        end = start;
    }
}

void echo8(BYTE* p, std::int64_t count, std::int64_t lag, int volume)
{
    std::array<int, 256> echo{};
    for (int b = 0; b < 256; ++b)
        echo[static_cast<std::size_t>(b)] = ((b - 128) * volume) / 100;
    for (std::int64_t i = count - 1; i >= lag; --i)
        p[i] = static_cast<BYTE>(clamp8(p[i] + echo[p[i - lag]]));
}

template <int FrameBytes>
void reverse_frames(BYTE* first, LONG count)
{
    BYTE* low = first;
    BYTE* high = first + static_cast<std::int64_t>(count - 1) * FrameBytes;
    for (LONG i = 0; i < count / 2; ++i, low += FrameBytes, high -= FrameBytes) {
        BYTE swap[FrameBytes];
        std::memcpy(swap, low, FrameBytes);
        std::memcpy(low, high, FrameBytes);
        std::memcpy(high, swap, FrameBytes);
    }
}

// The average of two neighbours for the slower speed: of the unsigned bytes for 8-bit
// samples, truncated toward zero for 16-bit ones.
template <bool EightBit, int Channels>
void expand_frames(BYTE* first, LONG count)
{
    constexpr int value_bytes = EightBit ? 1 : 2;
    constexpr int frame_bytes = value_bytes * Channels;
    auto const load = [](const BYTE* at) -> int {
        if constexpr (EightBit)
            return *at;
        else
            return load16(at);
    };
    auto const store = [](BYTE* at, int value) {
        if constexpr (EightBit)
            *at = static_cast<BYTE>(value);
        else
            store16(at, value);
    };
    // From the last frame down, so that every frame is read before it is overwritten.
    for (LONG i = count - 1; i >= 0; --i) {
        const BYTE* here = first + static_cast<std::int64_t>(i) * frame_bytes;
        const BYTE* next = i + 1 < count ? here + frame_bytes : here;
        int values[Channels];
        int averages[Channels];
        for (int c = 0; c < Channels; ++c) {
            int const a = load(here + c * value_bytes);
            int const b = load(next + c * value_bytes);
            values[c] = a;
            averages[c] = EightBit ? (a + b) >> 1 : (a + b) / 2;
        }
        BYTE* out = first + static_cast<std::int64_t>(2 * i) * frame_bytes;
        for (int c = 0; c < Channels; ++c) {
            store(out + c * value_bytes, values[c]);
            store(out + frame_bytes + c * value_bytes, averages[c]);
        }
    }
}

} // namespace

namespace edit_detail {

bool normalize_range()
{
    Range range;
    if (!effect_range(range))
        return false;
    WaitCursor cursor;
    int max = 0;
    int min = range.eight_bit ? 128 : 32767;
    if (range.eight_bit) {
        int low = 255, high = 0;
        BYTE const* p = range.bytes;
        for (std::int64_t i = 0; i < range.values; ++i) {
            low = std::min<int>(low, p[i]);
            high = std::max<int>(high, p[i]);
        }
        if (range.values > 0) {
            max = std::max(max, high - 128);
            min = std::min(min, low - 128);
        }
    } else {
        int low = 0, high = 0;
        peaks16(values16(range), range.values, low, high);
        if (range.values > 0) {
            max = std::max(max, high);
            min = std::min(min, low);
        }
    }
    int const peak = std::max(max, std::abs(min));
    if (peak == 0)
        return false;
    StartEdit();
    SaveUndoSamples(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    if (range.eight_bit) {
        double const scale = 128.0 / peak;
        std::array<BYTE, 256> table{};
        for (int b = 0; b < 256; ++b) {
            double const scaled = (b - 128) * scale + 128.0;
            table[static_cast<std::size_t>(b)] = static_cast<BYTE>(clamp8(static_cast<int>(std::clamp(scaled, -1.0, 256.0))));
        }
        map_bytes(range, table);
    } else {
        normalize16(values16(range), range.values, 32767.0 / peak);
    }
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_normalize;
    cursor.restore();
    EndEdit();
    return true;
}

bool speed_slower_range()
{
    if (!editable() || !selection_in_sound())
        return false;
    WaitCursor cursor;
    StartEdit();
    LONG const pos = Doc.EDpos;
    LONG const count = Doc.EDSamples;
    if (!grow_sound(static_cast<std::int64_t>(Doc.Snvalid) + count))
        return false;
    MoveBytes(Doc.Sdata.bytes + frame_offset(pos + 2 * count), Doc.Sdata.bytes + frame_offset(pos + count),
              static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid - pos - 2 * count)));
    BYTE* const first = Doc.Sdata.bytes + frame_offset(pos);
    bool const eight_bit = Doc.Sformat->wBitsPerSample == 8;
    if (Doc.Sformat->nChannels == 2)
        eight_bit ? expand_frames<true, 2>(first, count) : expand_frames<false, 2>(first, count);
    else
        eight_bit ? expand_frames<true, 1>(first, count) : expand_frames<false, 1>(first, count);
    NoteSamplesChanged(pos, kToSoundEnd);
    UndoRec.UndoPos = pos;
    Doc.EDSamples = 2 * count;
    UndoRec.UndoSamples = 2 * count;
    UndoRec.pfnUndo = undo_speed;
    UndoRec.bUndone = 1;
    cursor.restore();
    EndEdit();
    return true;
}

bool echo_range()
{
    Range range;
    if (!effect_range(range))
        return false;
    WaitCursor cursor;
    StartEdit();
    // A negative delay would reach before the range, so it gives no echo, like a delay
    // that the range is not longer than.
    std::int64_t const delay = static_cast<std::int64_t>(EchoDelayMs) * Doc.Sformat->nSamplesPerSec / 1000;
    if (delay < 0 || delay >= Doc.EDSamples)
        return false;
    SaveUndoSamples(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    std::int64_t const lag = delay * range.channels; // in values
    int const volume = EchoVolume;
    if (range.eight_bit)
        echo8(range.bytes, range.values, lag, volume);
    else
        echo16(values16(range), range.values, lag, volume);
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_echo;
    cursor.restore();
    EndEdit();
    return true;
}

} // namespace edit_detail

void do_normalize() { normalize_range(); }

void do_reverse()
{
    Range range;
    if (!effect_range(range))
        return;
    WaitCursor cursor;
    StartEdit();
    UndoRec.UndoPos = Doc.EDpos;
    UndoRec.UndoSamples = Doc.EDSamples;
    if (Doc.EDSamples > 1) {
        switch (Doc.Sformat->nBlockAlign) {
        case 1:
            reverse_frames<1>(range.bytes, Doc.EDSamples);
            break;
        case 2:
            reverse_frames<2>(range.bytes, Doc.EDSamples);
            break;
        default:
            reverse_frames<4>(range.bytes, Doc.EDSamples);
            break;
        }
    }
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.pfnUndo = undo_reverse;
    cursor.restore();
    EndEdit();
}

void do_volume(int increase)
{
    Range range;
    if (!effect_range(range))
        return;
    WaitCursor cursor;
    StartEdit();
    UndoRec.UndoPos = Doc.EDpos;
    UndoRec.UndoSamples = Doc.EDSamples;
    int const factor = increase ? 125 : 75;
    if (range.eight_bit)
        map_bytes(range, byte_table([factor](int v) { return v * factor / 100; }));
    else if (increase)
        volume16_up(values16(range), range.values);
    else
        volume16_down(values16(range), range.values);
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.pfnUndo = undo_volume;
    UndoRec.bUndone = increase ? 1 : 0;
    cursor.restore();
    EndEdit();
}

void do_speedfast()
{
    Range range;
    if (!effect_range(range))
        return;
    WaitCursor cursor;
    StartEdit();
    LONG const pos = Doc.EDpos;
    LONG const count = Doc.EDSamples;
    LONG const kept = count / 2;
    DWORD const frame_bytes = Doc.Sformat->nBlockAlign;
    BYTE* const first = range.bytes;
    for (LONG i = 1; i < kept; ++i)
        std::memcpy(first + static_cast<std::int64_t>(i) * frame_bytes,
                    first + static_cast<std::int64_t>(2 * i) * frame_bytes, frame_bytes);
    if (count > 0) {
        MoveBytes(Doc.Sdata.bytes + frame_offset(pos + kept), Doc.Sdata.bytes + frame_offset(pos + count),
                  static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid - pos - count)));
        shrink_sound(Doc.Snvalid - (count - kept));
    }
    NoteSamplesChanged(pos, kToSoundEnd);
    UndoRec.UndoPos = pos;
    Doc.EDSamples = kept;
    UndoRec.UndoSamples = kept;
    UndoRec.pfnUndo = undo_speed;
    UndoRec.bUndone = 0;
    cursor.restore();
    EndEdit();
}

void do_speedslow() { speed_slower_range(); }

void do_echo() { echo_range(); }

void do_fade(int fadeIn)
{
    Range range;
    if (!effect_range(range))
        return;
    WaitCursor cursor;
    StartEdit();
    SaveUndoSamples(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    UndoRec.bUndoFadeIn = fadeIn ? 1 : 0;
    LONG const count = Doc.EDSamples;
    fade(range.bytes, count, fadeIn != 0, range.eight_bit, range.channels);
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_fade;
    cursor.restore();
    EndEdit();
}
