#include "sndfile/conversion.h"

#include "core/shell_hooks.h"
#include "sndfile/adpcm.h"
#include "sndfile/vtpcm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

    // 16-bit samples are reduced in place to 8-bit samples at the start of the buffer and
    // coded into the buffer right behind them; 8-bit samples are coded into its start.
    LONG written = 0;
    BYTE* encoded = work;
    if (format.wBitsPerSample == 16) {
        MoveBytes(work, data, pcm_bytes);
        encoded = work + count;
        written = compress_samples(work, count, 16, format.nSamplesPerSec, target, encoded);
    } else {
        written = compress_samples(const_cast<BYTE*>(data), count, 8, format.nSamplesPerSec, target, encoded);
    }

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

LONG compress_samples(BYTE* samples, LONG count, int bits_per_sample, DWORD rate_hz, int target, BYTE* destination)
{
    if (count <= 0)
        return 0;
    if (bits_per_sample == 16) {
        auto* words = reinterpret_cast<std::int16_t*>(samples);
        for (LONG i = 0; i < count; ++i)
            words[i] = static_cast<std::int16_t>(words[i] >> 4);
        reduce_to_8bit(words, count, samples, static_cast<WORD>(std::min<DWORD>(rate_hz, 0xFFFF)));
    }
    if (target == COMP_ADPCM)
        return adpcm_stream(AdpcmDirection::encode, samples, count, destination, kAdpcmBlockSamples);
    return vtpcm_encode(samples, count, destination, vtpcm_rate_code(target), true);
}

void reduce_to_8bit(const std::int16_t* source, LONG count, BYTE* destination, WORD rate_hz)
{
    constexpr LONG kStartGain = 56;
    constexpr LONG kMaxGain = 96;
    LONG const hold = static_cast<LONG>(rate_hz) * 3 / 80;
    LONG gain = kStartGain;
    LONG counter = 0;
    for (LONG i = 0; i < count; ++i) {
        // Read before writing: the destination may be the source itself, and byte i never
        // lies past the word i it replaces.
        // |s| x gain / 256 > 127 is |s| x gain >= 128 x 256; the division happens only when
        // the gain must drop, and the scaled value is s x gain / 256 toward minus infinity.
        LONG const s = source[i];
        LONG const a = std::abs(s);
        if (a * gain >= 128 * 256) {
            gain = 28672 / a;
            counter = 0;
        }
        destination[i] = static_cast<BYTE>(std::clamp<LONG>(((s * gain) >> 8) + 128, 0, 255));
        ++counter;
        if (counter > hold && gain < kMaxGain) {
            ++gain;
            counter = 0;
        }
    }
}
