#include "sndfile/conversion.h"

#include "block_runs.h"
#include "codec_parts.h"
#include "core/shell_hooks.h"
#include "sndfile/adpcm.h"
#include "sndfile/vtpcm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

SaveConversion SaveConversionState;

namespace {

// The VTPCM rate code of a compression target: Low 4, Medium 3, High 1.
int vtpcm_rate_code(int target)
{
    switch (target) {
    case COMP_VTPCM_LOW:
        return 4;
    case COMP_VTPCM_MEDIUM:
        return 3;
    default:
        return 1;
    }
}

bool is_compressed(WORD tag) { return tag == TAG_VTPCM || tag == TAG_ADPCM; }

HGLOBAL allocate_work_buffer(DWORD bytes, BYTE*& pointer)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, std::max<DWORD>(bytes, 1));
    pointer = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!pointer && block) {
        GlobalFree(block);
        block = 0;
    }
    if (!block)
        ShowTextWarning("Out of memory.");
    return block;
}

bool compress(const SoundFormat& format, const BYTE* data, DWORD byte_count, LONG samples, int target,
              ConvertedSound& out)
{
    // Only whole frames that the data really holds are compressed.
    LONG const frame_bytes = format.nBlockAlign;
    LONG const held = frame_bytes > 0 ? static_cast<LONG>(byte_count / static_cast<DWORD>(frame_bytes)) : 0;
    LONG const count = std::clamp<LONG>(samples, 0, held);
    auto const pcm_bytes = static_cast<DWORD>(count) * static_cast<DWORD>(frame_bytes);

    BYTE* work = nullptr;
    HGLOBAL buffer = allocate_work_buffer(pcm_bytes, work);
    if (!buffer)
        return false;

    // Both widths are coded into the start of the buffer; 16-bit samples are reduced to 8
    // bits as they are coded, a piece at a time, so the sound itself is only read.
    LONG const written = compress_samples(data, count, format.wBitsPerSample == 16 ? 16 : 8, format.nSamplesPerSec,
                                          target, work);
    BYTE* const encoded = work;

    SoundFormat compressed = CompressedFormat(target, format.nSamplesPerSec);
    compressed.nChannels = format.nChannels;
    out = ConvertedSound{compressed, buffer, encoded, static_cast<DWORD>(written), true};
    return true;
}

bool expand(const SoundFormat& format, const BYTE* data, DWORD byte_count, ConvertedSound& out)
{
    // Every byte the sound holds is decoded, so no block is lost to the rounding of the
    // byte rate; the buffer is sized for what the decoder will really write.
    auto const bytes = static_cast<LONG>(std::min<DWORD>(byte_count, 0x7FFFFFFF));
    bool const vtpcm = format.wFormatTag == TAG_VTPCM;
    LONG const decoded = vtpcm ? vtpcm_decoded_samples(bytes, format.wBitsPerSample)
                               : adpcm_stream_output(AdpcmDirection::decode, bytes, format.nBlockAlign);
    BYTE* work = nullptr;
    HGLOBAL buffer = allocate_work_buffer(static_cast<DWORD>(std::max<LONG>(decoded, 0)), work);
    if (!buffer)
        return false;
    LONG const written = vtpcm ? vtpcm_decode(data, bytes, work, format.wBitsPerSample, true)
                               : adpcm_stream(AdpcmDirection::decode, data, bytes, work, format.nBlockAlign);
    SoundFormat pcm;
    pcm.wFormatTag = TAG_PCM;
    pcm.nChannels = 1;
    pcm.nSamplesPerSec = format.nSamplesPerSec;
    pcm.nAvgBytesPerSec = format.nSamplesPerSec;
    pcm.nBlockAlign = 1;
    pcm.wBitsPerSample = 8;
    pcm.cbSize = 0;
    out = ConvertedSound{pcm, buffer, work, static_cast<DWORD>(written), true};
    return true;
}

// ---------------------------------------------------------------------------------------
// Reduction to 8 bits
//
// The gain is one chain through the whole sound: it drops at a loud value and rises by one
// every hold + 1 values while below its top. Between those moments it stays, so the
// values of a stretch are reduced a group at a time at one gain, and the group is looked
// at value by value only when it holds a value loud enough to pull the gain down, or where
// the gain is due to rise.

constexpr LONG kStartGain = 56;
constexpr LONG kMaxGain = 96;

struct Gain {
    LONG gain = kStartGain;
    LONG counter = 0;
};

// The 16-bit word `i` of `words`, wherever it lies.
[[gnu::always_inline]] inline int value_at(const BYTE* words, LONG i)
{
    std::int16_t value;
    std::memcpy(&value, words + 2 * static_cast<std::ptrdiff_t>(i), sizeof value);
    return value;
}

// One value the plain way: a loud value pulls the gain down (|s| x gain / 256 > 127 is
// |s| x gain >= 128 x 256), the value is scaled toward minus infinity, and the gain creeps
// back up after every hold + 1 values.
inline BYTE reduce_one(LONG s, Gain& state, LONG hold)
{
    LONG const a = std::abs(s);
    if (a * state.gain >= 128 * 256) {
        state.gain = 28672 / a;
        state.counter = 0;
    }
    auto const out = static_cast<BYTE>(std::clamp<LONG>(((s * state.gain) >> 8) + 128, 0, 255));
    if (++state.counter > hold && state.gain < kMaxGain) {
        ++state.gain;
        state.counter = 0;
    }
    return out;
}

constexpr LONG kGroup = 32;

// A group of values at a steady gain, reduced into `out` when there is one; whether one
// of them is loud enough (at least `loud`) to pull the gain down, in which case the group
// is done again the plain way.
template <int Shift, bool Store>
[[gnu::always_inline]] inline bool group_at_gain(const BYTE* __restrict in, BYTE* __restrict out, int gain, int loud)
{
    int any = 0;
    for (LONG k = 0; k < kGroup; ++k) {
        int const s = value_at(in, k) >> Shift;
        any |= static_cast<int>((s < 0 ? -s : s) >= loud);
        if constexpr (Store)
            out[k] = static_cast<BYTE>(std::clamp(((s * gain) >> 8) + 128, 0, 255));
    }
    return any != 0;
}

// Reduces `count` values (each shifted right by `Shift` first) from `state` into `out`
// (only follows the gain without `Store`); returns the state after them.
template <int Shift, bool Store>
[[gnu::always_inline]] inline Gain reduce_values(const BYTE* __restrict in, LONG count, BYTE* __restrict out,
                                                 Gain state, LONG hold)
{
    LONG i = 0;
    while (i < count) {
        // Below its top the gain is due to rise after the value that takes the counter
        // past the hold, which is at most hold + 1 values on.
        LONG const steady = state.gain < kMaxGain ? std::min(count - i, hold + 1 - state.counter) : count - i;
        int const loud = state.gain > 0 ? static_cast<int>((128 * 256 + state.gain - 1) / state.gain) : INT_MAX;
        LONG done = 0;
        while (done + kGroup <= steady &&
               !group_at_gain<Shift, Store>(in + 2 * (i + done), Store ? out + i + done : nullptr, static_cast<int>(state.gain),
                                            loud))
            done += kGroup;
        i += done;
        state.counter += done;
        if (state.counter > hold && state.gain < kMaxGain) {
            ++state.gain;
            state.counter = 0;
            continue;
        }
        // The plain way, until the gain moves (a loud value, or the end of the stretch).
        LONG const gain = state.gain;
        for (LONG const stop = std::min(count, i + kGroup); i < stop;) {
            BYTE const value = reduce_one(value_at(in, i) >> Shift, state, hold);
            if constexpr (Store)
                out[i] = value;
            ++i;
            if (state.gain != gain)
                break;
        }
    }
    return state;
}

// The loops over every value, built twice on x86-64 with GCC: for processors with 256-bit
// vectors and for any other, the one that fits chosen when the program loads.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VELMORA_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VELMORA_VECTOR_LOOP
#endif

// Values of 12 bits, as reduce_to_8bit takes them.
VELMORA_VECTOR_LOOP Gain reduce_values12(const BYTE* in, LONG count, BYTE* out, Gain state, LONG hold)
{
    return reduce_values<0, true>(in, count, out, state, hold);
}

// 16-bit samples, shifted to 12 bits as the compression does.
VELMORA_VECTOR_LOOP Gain reduce_samples16(const BYTE* in, LONG count, BYTE* out, Gain state, LONG hold)
{
    return reduce_values<4, true>(in, count, out, state, hold);
}

// The gain after `count` 16-bit samples, without their values.
VELMORA_VECTOR_LOOP Gain follow_gain16(const BYTE* in, LONG count, Gain state, LONG hold)
{
    return reduce_values<4, false>(in, count, nullptr, state, hold);
}

LONG hold_of(WORD rate_hz) { return static_cast<LONG>(rate_hz) * 3 / 80; }

// Pieces of values reduced at a time: whole blocks of both codecs.
constexpr LONG kPieceSamples = kVtpcmSamplesPerBlock * kAdpcmBlockSamples;

// Reduces the 16-bit samples [from, until) from `state` a piece at a time and codes each
// piece for `target` as it is made: VTPCM (whole blocks, the emphasis starting from
// `previous`) or ADPCM (blocks of 511 and, at the sound's end, a short one). Returns the
// bytes written.
LONG reduce_and_code(const BYTE* words, LONG from, LONG until, Gain state, int previous, LONG hold,
                     int target, BYTE* out)
{
    BYTE piece[kPieceSamples];
    LONG written = 0;
    for (LONG at = from; at < until;) {
        LONG const n = std::min(kPieceSamples, until - at);
        state = reduce_samples16(words + 2 * static_cast<std::ptrdiff_t>(at), n, piece, state, hold);
        if (target == COMP_ADPCM) {
            written += adpcm_encode_samples(piece, n, out + written);
        } else {
            written += vtpcm_encode_blocks(piece, n / kVtpcmSamplesPerBlock, out + written, vtpcm_rate_code(target),
                                           true, previous);
            previous = piece[n - 1];
        }
        at += n;
    }
    return written;
}

// The compression of 16-bit samples. The runs of blocks that threads code each start
// from the gain, and for VTPCM the reduced sample, that the sound has there; this thread
// follows the gain from run to run and starts each as soon as its start is known.
LONG compress_words(const BYTE* words, LONG count, WORD rate_hz, int target, BYTE* destination)
{
    LONG const hold = hold_of(rate_hz);
    bool const adpcm = target == COMP_ADPCM;
    LONG const block_samples = adpcm ? kAdpcmBlockSamples : kVtpcmSamplesPerBlock;
    LONG const block_bytes = adpcm ? kAdpcmBlockBytes : vtpcm_block_bytes(vtpcm_rate_code(target));
    LONG const blocks = count / block_samples;
    // VTPCM codes whole blocks only; ADPCM codes the rest as a short block, with the last run.
    LONG const coded = adpcm ? count : blocks * block_samples;
    unsigned const parts = codec_parts::part_count(blocks, block_samples);

    struct Start {
        Gain state;
        int previous = 128;
    };
    std::vector<Start> starts(parts);
    LONG followed = 0; // the sample the gain is followed to
    Gain state;
    auto const prepare = [&](unsigned part) {
        LONG const first = codec_parts::part_start(blocks, parts, part) * block_samples;
        state = follow_gain16(words + 2 * static_cast<std::ptrdiff_t>(followed), first - 1 - followed, state, hold);
        BYTE last = 0;
        state = reduce_samples16(words + 2 * static_cast<std::ptrdiff_t>(first - 1), 1, &last, state, hold);
        followed = first;
        starts[part] = Start{state, last};
    };
    codec_parts::run(blocks > 0 ? blocks : 1, parts, prepare, [&](unsigned part, LONG first, LONG end) {
        LONG const until = part + 1 == parts ? coded : end * block_samples;
        reduce_and_code(words, first * block_samples, until, starts[part].state, starts[part].previous, hold, target,
                        destination + static_cast<std::ptrdiff_t>(first) * block_bytes);
    });
    return adpcm ? adpcm_stream_output(AdpcmDirection::encode, count, kAdpcmBlockSamples) : blocks * block_bytes;
}

} // namespace

SoundFormat CompressedFormat(int target, DWORD rate_hz) { return FormatForCompression(target, false, rate_hz); }

bool convert_for_save(const SoundFormat& format, const BYTE* data, DWORD byte_count, LONG samples,
                      ConvertedSound& out)
{
    int const target = SaveConversionState.target;
    out = ConvertedSound{format, 0, data, byte_count, false};
    bool const can_compress = target >= COMP_VTPCM_LOW && target <= COMP_ADPCM && IsPlainPcm(format) &&
        format.nChannels == 1;
    if (can_compress)
        return compress(format, data, byte_count, samples, target, out);
    if (target == COMP_PCM8 && is_compressed(format.wFormatTag))
        return expand(format, data, byte_count, out);
    // Nothing the Save As dialog would have offered: the sound is written as it is.
    return true;
}

LONG compress_samples(const BYTE* samples, LONG count, int bits_per_sample, DWORD rate_hz, int target,
                      BYTE* destination)
{
    if (count <= 0)
        return 0;
    if (bits_per_sample == 16)
        return compress_words(samples, count,
                              static_cast<WORD>(std::min<DWORD>(rate_hz, 0xFFFF)), target, destination);
    if (target == COMP_ADPCM)
        return adpcm_stream(AdpcmDirection::encode, samples, count, destination, kAdpcmBlockSamples);
    return vtpcm_encode(samples, count, destination, vtpcm_rate_code(target), true);
}

void reduce_to_8bit(const std::int16_t* source, LONG count, BYTE* destination, WORD rate_hz)
{
    // A piece is reduced whole before it is stored: byte i never lies past the word i it
    // replaces, so the destination may be the source itself.
    LONG const hold = hold_of(rate_hz);
    Gain state;
    BYTE piece[kPieceSamples];
    for (LONG at = 0; at < count;) {
        LONG const n = std::min(kPieceSamples, count - at);
        state = reduce_values12(reinterpret_cast<const BYTE*>(source + at), n, piece, state, hold);
        std::memcpy(destination + at, piece, static_cast<std::size_t>(n));
        at += n;
    }
}
