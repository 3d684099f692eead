/*
 * Converts between samples, bytes and milliseconds and builds the format records of new sounds.
 * The four conversions share scale_count, which multiplies in 64 bits, divides and clamps, so a
 * record with a zero rate gives 0 instead of a division by zero. FormatForCompression fills in the
 * rate and block fields those conversions read.
 */
#include "core/sound_format.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

LONG clamp_to_long(std::int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<LONG>(value);
}

// The divisions by the format's rates, done with the record's unsigned fields so that a
// rate above 2^31 read from a file cannot turn a count negative.
LONG scale_count(LONG count, DWORD numerator, DWORD denominator)
{
    if (denominator == 0)
        return 0;
    // A signed 32-bit count times an unsigned 32-bit factor stays below 2^63, so only the quotient
    // needs clamping.
    return clamp_to_long(static_cast<std::int64_t>(count) * numerator / static_cast<std::int64_t>(denominator));
}

} // namespace

const char* CompressionText(int index)
{
    static const char* const texts[] = {"PCM 8 bit", "PCM 16 bit", "VTPCM Low", "VTPCM Medium", "VTPCM High", "ADPCM"};
    // The bound 6 is the length of `texts`, whose order must follow CompressionIndex.
    return index >= 0 && index < 6 ? texts[index] : nullptr;
}

DWORD RateFromCode(int code)
{
    for (const auto& entry : RateTable) {
        if (entry.code == code)
            return entry.hz;
    }
    return 0;
}

LONG MulDiv32(LONG a, LONG b, LONG c)
{
    if (c == 0)
        return 0;
    // Clamping also covers INT32_MIN / -1, whose quotient 2^31 becomes INT32_MAX.
    return clamp_to_long(static_cast<std::int64_t>(a) * b / c);
}

LONG BytesToSamples(const SoundFormat& f, LONG bytes)
{
    return scale_count(bytes, f.nSamplesPerSec, f.nAvgBytesPerSec);
}

LONG SamplesToBytes(const SoundFormat& f, LONG n)
{
    LONG const bytes = scale_count(n, f.nAvgBytesPerSec, f.nSamplesPerSec);
    // Returns before the rounding, where a zero block size would divide by zero and a negative
    // count would turn into a huge unsigned one.
    if (f.nBlockAlign == 0 || bytes < 0)
        return bytes;
    // VTPCM Low at 8000 Hz has 4210 bytes per second and 10-byte blocks: 100 samples scale to 52
    // bytes, rounded down to 50.
    return static_cast<LONG>(static_cast<DWORD>(bytes) / f.nBlockAlign * f.nBlockAlign);
}

LONG SamplesToMs(const SoundFormat& f, LONG n) { return scale_count(n, 1000, f.nSamplesPerSec); }

// Both directions truncate, so a round trip can lose samples: at 11025 Hz, 100 samples are 9 ms,
// and 9 ms are 99 samples.
LONG MsToSamples(const SoundFormat& f, LONG ms) { return scale_count(ms, f.nSamplesPerSec, 1000); }

bool IsPlainPcm(const SoundFormat& f)
{
    return f.wFormatTag == TAG_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
        (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
}

SoundFormat FormatForCompression(int compression, bool stereo, DWORD rate_hz)
{
    SoundFormat f;
    f.nSamplesPerSec = rate_hz;
    f.cbSize = 0;
    WORD const channels = stereo ? 2 : 1;
    switch (compression) {
    case COMP_PCM16:
        f.wFormatTag = TAG_PCM;
        f.nChannels = channels;
        f.wBitsPerSample = 16;
        break;
    case COMP_VTPCM_LOW:
    case COMP_VTPCM_MEDIUM:
    case COMP_VTPCM_HIGH: {
        static constexpr WORD block_bytes[] = {10, 8, 3};
        static constexpr WORD bits[] = {4, 3, 1};
        // The three VTPCM indices must stay consecutive, since their distance from the first
        // selects the table column.
        int const i = compression - COMP_VTPCM_LOW;
        f.wFormatTag = TAG_VTPCM;
        f.nChannels = 1;
        f.wBitsPerSample = bits[i];
        f.nBlockAlign = block_bytes[i];
        f.nAvgBytesPerSec = static_cast<DWORD>(static_cast<std::uint64_t>(f.nBlockAlign) * rate_hz / 19);
        // Leaves before the PCM arithmetic below, which would overwrite the block size with whole
        // bytes per sample.
        return f;
    }
    case COMP_ADPCM:
        f.wFormatTag = TAG_ADPCM;
        f.nChannels = 1;
        f.wBitsPerSample = 4;
        f.nBlockAlign = kAdpcmBlockBytes;
        f.nAvgBytesPerSec = rate_hz / 2;
        return f;
    default: // COMP_PCM8, and any value the settings should not hold
        f.wFormatTag = TAG_PCM;
        f.nChannels = channels;
        f.wBitsPerSample = 8;
        break;
    }
    // PCM only: 16-bit stereo gives 2 * 2 = 4 bytes per block, and at 44100 Hz 176400 bytes per
    // second.
    f.nBlockAlign = static_cast<WORD>((f.wBitsPerSample + 7) / 8 * f.nChannels);
    f.nAvgBytesPerSec = rate_hz * f.nBlockAlign;
    return f;
}

void* MoveBytes(void* dst, const void* src, DWORD count)
{
    // memmove moves a word at a time and copies downward when the ranges overlap with
    // the source below the destination, which is all this needs.
    if (count != 0)
        std::memmove(dst, src, count);
    return dst;
}
