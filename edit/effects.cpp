#include "edit/effects.h"

#include "core/document.h"
#include "edit/undo.h"
#include "edit_internal.h"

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

// Applies `change` to every value of the range, as an offset from silence for 8-bit
// sounds and as the signed value for 16-bit ones; the result is limited to the range of
// the samples.
template <typename Change>
void for_each_value(const Range& range, Change change)
{
    if (range.eight_bit) {
        BYTE* p = range.bytes;
        for (std::int64_t i = 0; i < range.values; ++i)
            p[i] = static_cast<BYTE>(clamp8(change(i, p[i] - 128) + 128));
        return;
    }
    BYTE* p = range.bytes;
    for (std::int64_t i = 0; i < range.values; ++i, p += 2)
        store16(p, clamp16(change(i, load16(p))));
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
        for (std::int64_t i = 0; i < range.values; ++i) {
            int const v = range.bytes[i] - 128;
            max = std::max(max, v);
            min = std::min(min, v);
        }
    } else {
        BYTE const* p = range.bytes;
        for (std::int64_t i = 0; i < range.values; ++i, p += 2) {
            int const v = load16(p);
            max = std::max(max, v);
            min = std::min(min, v);
        }
    }
    int const peak = std::max(max, std::abs(min));
    if (peak == 0)
        return false;
    StartEdit();
    SaveUndoSamples(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    if (range.eight_bit) {
        double const scale = 128.0 / peak;
        BYTE* p = range.bytes;
        for (std::int64_t i = 0; i < range.values; ++i) {
            double const scaled = (p[i] - 128) * scale + 128.0;
            p[i] = static_cast<BYTE>(clamp8(static_cast<int>(std::clamp(scaled, -1.0, 256.0))));
        }
    } else {
        double const scale = 32767.0 / peak;
        BYTE* p = range.bytes;
        for (std::int64_t i = 0; i < range.values; ++i, p += 2)
            store16(p, clamp16(static_cast<int>(load16(p) * scale)));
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
    // Backwards, so that every earlier value is read before it gets its own echo.
    if (range.eight_bit) {
        BYTE* p = range.bytes;
        for (std::int64_t i = range.values - 1; i >= lag; --i)
            p[i] = static_cast<BYTE>(clamp8((p[i] - 128) + ((p[i - lag] - 128) * volume) / 100 + 128));
    } else {
        BYTE* p = range.bytes;
        for (std::int64_t i = range.values - 1; i >= lag; --i)
            store16(p + 2 * i, clamp16(load16(p + 2 * i) + (load16(p + 2 * (i - lag)) * volume) / 100));
    }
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
    for_each_value(range, [factor](std::int64_t, int v) { return v * factor / 100; });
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
    int const shift = range.channels == 2 ? 1 : 0;
    for_each_value(range, [count, shift, fadeIn](std::int64_t i, int v) {
        auto const frame = static_cast<LONG>(i >> shift);
        LONG const gain = fadeIn ? frame : count - frame;
        return static_cast<int>(MulDiv32(gain, v, count));
    });
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_fade;
    cursor.restore();
    EndEdit();
}
