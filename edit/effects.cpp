#include "edit/effects.h"

#include "core/document.h"
#include "edit/undo.h"
#include "edit_internal.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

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
    std::size_t frame_bytes = 1;
};

bool effect_range(Range& range)
{
    if (!editable() || !selection_in_sound())
        return false;
    const SoundFormat& f = *Doc.Sformat;
    range.eight_bit = f.wBitsPerSample == 8;
    range.channels = f.nChannels;
    range.frame_bytes = f.nBlockAlign;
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

// The lowest and the highest value of a non-empty range, as offsets from silence; the
// parts of a long range are searched at once.
std::pair<int, int> range_peaks(const Range& range)
{
    std::vector<std::int64_t> const parts = RangeParts(range.values, 1, kMinPartBytes);
    std::vector<std::pair<int, int>> peaks(parts.size());
    RunInParts(parts, range.values, [&](std::size_t part, std::int64_t first, std::int64_t end) {
        int low = 0, high = 0;
        if (range.eight_bit) {
            BYTE const* p = range.bytes;
            low = 255;
            high = 0;
            for (std::int64_t i = first; i < end; ++i) {
                low = std::min<int>(low, p[i]);
                high = std::max<int>(high, p[i]);
            }
            low -= 128;
            high -= 128;
        } else {
            peaks16(values16(range) + first, end - first, low, high);
        }
        peaks[part] = {low, high};
    });
    std::pair<int, int> all = peaks.front();
    for (auto const& [low, high] : peaks) {
        all.first = std::min(all.first, low);
        all.second = std::max(all.second, high);
    }
    return all;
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

// The echo with the range's copy at hand: values [max(first, from), first + n) of the
// range, `out` holding value `first`, each from the copy of itself and of the value
// `lag` earlier; `from` is at least the lag. Going forward, a piece needs only copies of
// values up to its own end.
VELMORA_VECTOR_LOOP void echo16_piece(std::int16_t* __restrict out, std::int16_t const* __restrict copy,
                                      std::int64_t first, std::int64_t n, std::int64_t from, std::int64_t lag,
                                      int volume)
{
    for (std::int64_t i = std::max(first, from); i < first + n; ++i)
        out[i - first] = static_cast<std::int16_t>(clamp16(copy[i] + (copy[i - lag] * volume) / 100));
}

// echo16_piece for 8-bit values, with `echo` the table of what a value adds `lag` later.
void echo8_piece(BYTE* __restrict out, BYTE const* __restrict copy, std::int64_t first, std::int64_t n,
                 std::int64_t from, std::int64_t lag, const std::array<int, 256>& echo)
{
    for (std::int64_t i = std::max(first, from); i < first + n; ++i)
        out[i - first] = static_cast<BYTE>(clamp8(copy[i] + echo[copy[i - lag]]));
}

std::array<int, 256> echo8_table(int volume)
{
    std::array<int, 256> echo{};
    for (int b = 0; b < 256; ++b)
        echo[static_cast<std::size_t>(b)] = ((b - 128) * volume) / 100;
    return echo;
}

// The echo without a copy (there was no memory for one), from the end down, so that the
// value `lag` earlier is still as it was.
void echo8(BYTE* p, std::int64_t count, std::int64_t lag, int volume)
{
    std::array<int, 256> const echo = echo8_table(volume);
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
// and 2i + 1 (the average of frames i and i + 1, or frame i again at the end).
//
// Frames [0, n) of `in` become frames [0, 2n) of `out`, which lies apart from them;
// `after` is the frame that follows them.
template <bool EightBit, int Channels, typename Value = std::conditional_t<EightBit, BYTE, std::int16_t>>
VELMORA_LOOP_BODY void expand_part(Value const* __restrict in, Value* __restrict out, LONG n, Value const* after)
{
    auto const average = [](int a, int b) { return static_cast<Value>(EightBit ? (a + b) >> 1 : (a + b) / 2); };
    for (LONG k = 0; k + 1 < n; ++k) {
        for (int c = 0; c < Channels; ++c) {
            int const a = in[k * Channels + c];
            int const b = in[(k + 1) * Channels + c];
            out[2 * k * Channels + c] = static_cast<Value>(a);
            out[(2 * k + 1) * Channels + c] = average(a, b);
        }
    }
    for (int c = 0; c < Channels && n > 0; ++c) {
        int const a = in[(n - 1) * Channels + c];
        out[2 * (n - 1) * Channels + c] = static_cast<Value>(a);
        out[(2 * n - 1) * Channels + c] = average(a, after[c]);
    }
}

#define VELMORA_EXPAND(name, eight_bit, channels)                                                               \
    VELMORA_VECTOR_LOOP void name(void const* in, void* out, LONG n, void const* after)                           \
    {                                                                                                             \
        using Value = std::conditional_t<eight_bit, BYTE, std::int16_t>;                                          \
        expand_part<eight_bit, channels>(static_cast<Value const*>(in), static_cast<Value*>(out), n,              \
                                         static_cast<Value const*>(after));                                       \
    }
VELMORA_EXPAND(expand8_mono, true, 1)
VELMORA_EXPAND(expand8_stereo, true, 2)
VELMORA_EXPAND(expand16_mono, false, 1)
VELMORA_EXPAND(expand16_stereo, false, 2)
#undef VELMORA_EXPAND

// The range of `count` frames of `frame_bytes` at `first` doubled in place, into the
// frames that follow it. The upper half of the input goes first, [lo, hi) into
// [2 lo, 2 hi), which lie above every frame still to be read; then the same for [0, lo),
// down to the first frame. Within one such step the parts of the input are apart from
// every output, so threads do them at once; the frame after the step's input, which its
// first output may overwrite, is taken aside before it starts.
void expand_frames(BYTE* first, LONG count, std::size_t frame_bytes, bool eight_bit, int channels)
{
    using ExpandFn = void (*)(void const*, void*, LONG, void const*);
    ExpandFn const expand = channels == 2 ? (eight_bit ? expand8_stereo : expand16_stereo)
                                          : (eight_bit ? expand8_mono : expand16_mono);
    auto const frame = [&](LONG i) { return first + static_cast<std::size_t>(i) * frame_bytes; };
    std::int64_t const min_part = kMinPartBytes / static_cast<std::int64_t>(frame_bytes);
    BYTE after[4];
    for (LONG hi = count; hi > 0;) {
        LONG const lo = hi == 1 ? 0 : hi - hi / 2;
        std::memcpy(after, frame(hi < count ? hi : hi - 1), frame_bytes);
        if (lo == 0) {
            BYTE only[4]; // frame 0 becomes frames 0 and 1
            std::memcpy(only, frame(0), frame_bytes);
            expand(only, frame(0), 1, after);
        } else {
            RunInParts(hi - lo, 1, min_part, [&](std::size_t, std::int64_t a, std::int64_t b) {
                auto const from = lo + static_cast<LONG>(a);
                auto const to = lo + static_cast<LONG>(b);
                expand(frame(from), frame(2 * from), to - from, to < hi ? frame(to) : after);
            });
        }
        hi = lo;
    }
}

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
    if (range.values > 0) {
        auto const [low, high] = range_peaks(range);
        max = std::max(max, high);
        min = std::min(min, low);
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
        change_with_copy(range.bytes, bytes, range.frame_bytes, copy.bytes(),
                         [&](BYTE* piece, std::size_t, std::size_t n, std::size_t) { map_bytes(piece, static_cast<std::int64_t>(n), table); });
    } else {
        double const scale = 32767.0 / peak;
        change_with_copy(range.bytes, bytes, range.frame_bytes, copy.bytes(), [scale](BYTE* piece, std::size_t, std::size_t n, std::size_t) {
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
    move_in_parts(Doc.Sdata.bytes + frame_offset(pos + 2 * count), Doc.Sdata.bytes + frame_offset(pos + count),
              static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid - pos - 2 * count)));
    expand_frames(Doc.Sdata.bytes + frame_offset(pos), count, Doc.Sformat->nBlockAlign,
                  Doc.Sformat->wBitsPerSample == 8, Doc.Sformat->nChannels);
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
    if (!copy.bytes()) {
        if (range.eight_bit)
            echo8(range.bytes, range.values, lag, volume);
        else
            echo16(values16(range), range.values, lag, volume);
    } else {
        // Each part echoes its values from its own copy as it makes it; the first `lag`
        // values of a part need copies of the part before, so they come once every part
        // is done.
        std::size_t const value_bytes = range.eight_bit ? 1 : 2;
        std::array<int, 256> const echo = echo8_table(volume);
        auto const echo_values = [&](std::size_t offset, std::size_t bytes, std::int64_t from) {
            auto const first = static_cast<std::int64_t>(offset / value_bytes);
            auto const n = static_cast<std::int64_t>(bytes / value_bytes);
            if (range.eight_bit)
                echo8_piece(range.bytes + offset, copy.bytes(), first, n, from, lag, echo);
            else
                echo16_piece(values16(range) + first, reinterpret_cast<std::int16_t const*>(copy.bytes()), first, n,
                             from, lag, volume);
        };
        std::size_t const bytes = static_cast<std::size_t>(range.values) * value_bytes;
        std::vector<std::int64_t> const parts = change_with_copy(
            range.bytes, bytes, range.frame_bytes, copy.bytes(),
            [&](BYTE*, std::size_t offset, std::size_t n, std::size_t part) {
                echo_values(offset, n, static_cast<std::int64_t>(part / value_bytes) + lag);
            });
        for (std::size_t i = 1; i < parts.size(); ++i) {
            auto const start = static_cast<std::size_t>(parts[i]);
            std::size_t const end = i + 1 < parts.size() ? static_cast<std::size_t>(parts[i + 1]) : bytes;
            std::size_t const seam = std::min(end, start + static_cast<std::size_t>(lag) * value_bytes);
            echo_values(start, seam - start, lag);
        }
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
    std::array<BYTE, 256> const table = byte_table([factor](int v) { return v * factor / 100; });
    std::size_t const value_bytes = range.eight_bit ? 1 : 2;
    in_byte_parts(static_cast<std::size_t>(range.values) * value_bytes, range.frame_bytes,
                  [&](std::size_t, std::int64_t first, std::int64_t end) {
                      auto const n = (end - first) / static_cast<std::int64_t>(value_bytes);
                      if (range.eight_bit)
                          map_bytes(range.bytes + first, n, table);
                      else if (increase)
                          volume16_up(values16(range) + first / 2, n);
                      else
                          volume16_down(values16(range) + first / 2, n);
                  });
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
        move_in_parts(Doc.Sdata.bytes + frame_offset(pos + kept), Doc.Sdata.bytes + frame_offset(pos + count),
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
    change_with_copy(range.bytes, static_cast<std::size_t>(count) * frame_bytes, frame_bytes, copy.bytes(),
                     [&](BYTE* piece, std::size_t offset, std::size_t n, std::size_t) {
                         fade(piece, static_cast<LONG>(offset / frame_bytes), static_cast<LONG>(n / frame_bytes), count,
                              fadeIn != 0, range.eight_bit, range.channels);
                     });
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_fade;
    cursor.restore();
    EndEdit();
}
