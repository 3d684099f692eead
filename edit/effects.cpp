#include "edit/effects.h"

#include "core/document.h"
#include "edit/undo.h"
#include "edit_internal.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
void map_bytes(BYTE* p, std::int64_t count, const std::array<BYTE, 256>& table)
{
    for (std::int64_t i = 0; i < count; ++i)
        p[i] = table[p[i]];
}

// An effect that keeps a copy of its range for Undo: the range goes piece by piece, each
// piece first into the copy and then through `change` while it is still in the cache, so
// the sound's bytes come from memory once. `change` gets the piece's first byte, its
// offset in the range and its length in bytes. Without a copy (there was no memory for
// it) the whole range goes through `change` at once.
template <typename Change>
void change_with_copy(BYTE* bytes, std::size_t count, BYTE* copy, Change change)
{
    constexpr std::size_t kPieceBytes = 64 * 1024; // a multiple of every frame size
    if (!copy) {
        change(bytes, 0, count);
        return;
    }
    for (std::size_t offset = 0; offset < count; offset += kPieceBytes) {
        std::size_t const n = std::min(kPieceBytes, count - offset);
        std::memcpy(copy + offset, bytes + offset, n);
        change(bytes + offset, offset, n);
    }
}

// The undo copy of the selection, when the effect keeps one; see change_with_copy.
class RangeCopy {
public:
    RangeCopy() : m_copy(OpenUndoCopy(UndoSlot::Data, Doc.EDpos, Doc.EDSamples)) { }
    ~RangeCopy() { CloseUndoCopy(UndoSlot::Data); }
    RangeCopy(const RangeCopy&) = delete;
    RangeCopy& operator=(const RangeCopy&) = delete;
    BYTE* bytes() const { return m_copy; }

private:
    BYTE* m_copy;
};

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

// The peaks of a 16-bit range.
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

// The values of a 16-bit range times `scale`, truncated toward zero.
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

// Frames [first, first + n) of a fade over `count` frames; `bytes` holds frame `first`.
template <bool EightBit, int Channels>
VELMORA_LOOP_BODY void fade_frames(BYTE* bytes, LONG first, LONG n, LONG count, bool fade_in)
{
    double const total = count;
    for (LONG k = 0; k < n; ++k) {
        LONG const frame = first + k;
        double const gain = fade_in ? frame : count - frame;
        for (int c = 0; c < Channels; ++c) {
            std::size_t const i = static_cast<std::size_t>(k) * Channels + static_cast<std::size_t>(c);
            if constexpr (EightBit) {
                bytes[i] = static_cast<BYTE>(clamp8(fade_value(gain, bytes[i] - 128, total) + 128));
            } else {
                auto* p = reinterpret_cast<std::int16_t*>(bytes);
                p[i] = static_cast<std::int16_t>(clamp16(fade_value(gain, p[i], total)));
            }
        }
    }
}

#define VELMORA_FADE(name, eight_bit, channels)                                                           \
    VELMORA_VECTOR_LOOP void name(BYTE* bytes, LONG first, LONG n, LONG count, bool fade_in)                  \
    {                                                                                                         \
        fade_frames<eight_bit, channels>(bytes, first, n, count, fade_in);                                    \
    }
VELMORA_FADE(fade8_mono, true, 1)
VELMORA_FADE(fade8_stereo, true, 2)
VELMORA_FADE(fade16_mono, false, 1)
VELMORA_FADE(fade16_stereo, false, 2)
#undef VELMORA_FADE

void fade(BYTE* bytes, LONG first, LONG n, LONG count, bool fade_in, bool eight_bit, int channels)
{
    if (channels == 2)
        eight_bit ? fade8_stereo(bytes, first, n, count, fade_in) : fade16_stereo(bytes, first, n, count, fade_in);
    else
        eight_bit ? fade8_mono(bytes, first, n, count, fade_in) : fade16_mono(bytes, first, n, count, fade_in);
}

// The echo over values [lag, count): each value gets (its value `lag` earlier) x volume
// / 100 added, from the values as they were. Done from the end in pieces no longer than
// the lag, so every piece reads only values that no piece has written yet.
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

// The echo with the range's copy at hand: forward, piece by piece as the copy is made,
// each value from the copy of itself and of the value `lag` earlier.
VELMORA_VECTOR_LOOP void echo16_piece(std::int16_t* __restrict out, std::int16_t const* __restrict copy,
                                      std::int64_t first, std::int64_t n, std::int64_t lag, int volume)
{
    for (std::int64_t i = std::max(first, lag); i < first + n; ++i)
        out[i - first] = static_cast<std::int16_t>(clamp16(copy[i] + (copy[i - lag] * volume) / 100));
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
// samples, truncated toward zero for 16-bit ones. Frame i of the range becomes frames 2i
// and 2i + 1 (the average of frames i and i + 1, or frame i again at the end). The range
// goes from its end down in pieces: each piece's frames, and the one after it, are taken
// aside before the piece is written over the frames above them, which no lower piece
// still needs.
template <bool EightBit, int Channels>
VELMORA_LOOP_BODY void expand_frames(BYTE* first, LONG count)
{
    using Value = std::conditional_t<EightBit, BYTE, std::int16_t>;
    constexpr LONG kPiece = 4096;
    auto* values = reinterpret_cast<Value*>(first);
    Value taken[(kPiece + 1) * Channels];
    for (LONG end = count; end > 0;) {
        LONG const start = std::max<LONG>(0, end - kPiece);
        LONG const n = end - start;
        LONG const next = end < count ? end : end - 1;
        std::memcpy(taken, values + static_cast<std::size_t>(start) * Channels, sizeof(Value) * n * Channels);
        std::memcpy(taken + n * Channels, values + static_cast<std::size_t>(next) * Channels, sizeof(Value) * Channels);
        Value* __restrict out = values + static_cast<std::size_t>(2 * start) * Channels;
        for (LONG k = 0; k < n; ++k) {
            for (int c = 0; c < Channels; ++c) {
                int const a = taken[k * Channels + c];
                int const b = taken[(k + 1) * Channels + c];
                out[2 * k * Channels + c] = static_cast<Value>(a);
                out[(2 * k + 1) * Channels + c] = static_cast<Value>(EightBit ? (a + b) >> 1 : (a + b) / 2);
            }
        }
        end = start;
    }
}

VELMORA_VECTOR_LOOP void expand8_mono(BYTE* first, LONG count) { expand_frames<true, 1>(first, count); }
VELMORA_VECTOR_LOOP void expand8_stereo(BYTE* first, LONG count) { expand_frames<true, 2>(first, count); }
VELMORA_VECTOR_LOOP void expand16_mono(BYTE* first, LONG count) { expand_frames<false, 1>(first, count); }
VELMORA_VECTOR_LOOP void expand16_stereo(BYTE* first, LONG count) { expand_frames<false, 2>(first, count); }

// Frame i of the range becomes frame 2i, for the faster speed. Frames [a, 2a) are
// written from frames [2a, 4a), which no earlier step wrote, so each step is a plain
// loop between two ranges that do not overlap.
template <typename Frame>
void keep_every_second(BYTE* first, LONG kept)
{
    auto* frames = reinterpret_cast<Frame*>(first);
    for (LONG a = 1; a < kept; a *= 2) {
        LONG const b = std::min(kept, 2 * a);
        Frame* __restrict out = frames + a;
        Frame const* __restrict in = frames + 2 * a;
        for (LONG k = 0; k < b - a; ++k)
            out[k] = in[2 * k];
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
    RangeCopy const copy;
    std::size_t const bytes = static_cast<std::size_t>(range.values) * (range.eight_bit ? 1 : 2);
    if (range.eight_bit) {
        double const scale = 128.0 / peak;
        std::array<BYTE, 256> table{};
        for (int b = 0; b < 256; ++b) {
            double const scaled = (b - 128) * scale + 128.0;
            table[static_cast<std::size_t>(b)] = static_cast<BYTE>(clamp8(static_cast<int>(std::clamp(scaled, -1.0, 256.0))));
        }
        change_with_copy(range.bytes, bytes, copy.bytes(),
                         [&](BYTE* piece, std::size_t, std::size_t n) { map_bytes(piece, static_cast<std::int64_t>(n), table); });
    } else {
        double const scale = 32767.0 / peak;
        change_with_copy(range.bytes, bytes, copy.bytes(), [scale](BYTE* piece, std::size_t, std::size_t n) {
            normalize16(reinterpret_cast<std::int16_t*>(piece), static_cast<std::int64_t>(n / 2), scale);
        });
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
        eight_bit ? expand8_stereo(first, count) : expand16_stereo(first, count);
    else
        eight_bit ? expand8_mono(first, count) : expand16_mono(first, count);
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
    RangeCopy const copy;
    std::int64_t const lag = delay * range.channels; // in values
    int const volume = EchoVolume;
    if (range.eight_bit) {
        if (copy.bytes())
            std::memcpy(copy.bytes(), range.bytes, static_cast<std::size_t>(range.values));
        echo8(range.bytes, range.values, lag, volume);
    } else if (!copy.bytes()) {
        echo16(values16(range), range.values, lag, volume);
    } else {
        auto const* copied = reinterpret_cast<std::int16_t const*>(copy.bytes());
        change_with_copy(range.bytes, static_cast<std::size_t>(range.values) * 2, copy.bytes(),
                         [&](BYTE* piece, std::size_t offset, std::size_t n) {
                             echo16_piece(reinterpret_cast<std::int16_t*>(piece), copied,
                                          static_cast<std::int64_t>(offset / 2), static_cast<std::int64_t>(n / 2), lag,
                                          volume);
                         });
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
    if (range.eight_bit)
        map_bytes(range.bytes, range.values, byte_table([factor](int v) { return v * factor / 100; }));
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
    switch (Doc.Sformat->nBlockAlign) {
    case 1:
        keep_every_second<std::uint8_t>(range.bytes, kept);
        break;
    case 2:
        keep_every_second<std::uint16_t>(range.bytes, kept);
        break;
    default:
        keep_every_second<std::uint32_t>(range.bytes, kept);
        break;
    }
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
    RangeCopy const copy;
    UndoRec.bUndoFadeIn = fadeIn ? 1 : 0;
    LONG const count = Doc.EDSamples;
    auto const frame_bytes = static_cast<std::size_t>(Doc.Sformat->nBlockAlign);
    change_with_copy(range.bytes, static_cast<std::size_t>(count) * frame_bytes, copy.bytes(),
                     [&](BYTE* piece, std::size_t offset, std::size_t n) {
                         fade(piece, static_cast<LONG>(offset / frame_bytes), static_cast<LONG>(n / frame_bytes), count,
                              fadeIn != 0, range.eight_bit, range.channels);
                     });
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_fade;
    cursor.restore();
    EndEdit();
}
