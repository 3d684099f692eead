/*
 * Decides from a sound's format record whether its samples can be held as they are, and rewrites
 * record or samples as plain PCM when they can't. The raw record is boiled down to a Layout, and
 * the later choices rest on that plus the record's own tag and bits. Integer samples of one or two
 * bytes in at most two channels need at most a new record; the other understood layouts go through
 * a per-sample conversion to 16 bits. New blocks are completed before an old one is freed, so a
 * failure leaves the caller's handles and sizes as they were.
 */
#include "format_import.h"

#include "core/sound_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sndfile {

namespace {

constexpr WORD kTagFloat = 3;
constexpr WORD kTagExtensible = 0xFFFE;
// The extension of an extensible record: valid bits (2), channel mask (4), sub-format (16).
constexpr WORD kExtensionBytes = 22;
constexpr std::size_t kExtensibleRecordBytes = 18 + kExtensionBytes;
// The sub-format is a GUID whose first 4 bytes hold the format tag; the other 12 are fixed.
constexpr BYTE kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr DWORD kSpeakerFrontCenter = 0x4;

enum class SampleKind {
    other,
    integer,
    floating,
};

// What a record says about its samples, after looking through an extensible record.
struct Layout {
    // Stays `other` on every early return of read_layout, which callers take as a record to leave
    // alone.
    SampleKind kind = SampleKind::other;
    WORD channels = 0;
    DWORD rate = 0;
    unsigned container_bytes = 0; // bytes of one sample of one channel
    DWORD channel_mask = 0;
    bool extensible = false;
};

WORD u16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD u32(const BYTE* p) { return u16(p) | (static_cast<DWORD>(u16(p + 2)) << 16); }

// Copies a whole SoundFormat out of `record`, so `size` must be at least sizeof(SoundFormat); both
// callers check that first. Channels and rate are filled in even when the kind ends as `other`.
Layout read_layout(const BYTE* record, std::size_t size)
{
    SoundFormat f;
    std::memcpy(&f, record, sizeof f);
    Layout layout;
    layout.channels = f.nChannels;
    layout.rate = f.nSamplesPerSec;
    WORD tag = f.wFormatTag;
    if (tag == kTagExtensible) {
        if (size < kExtensibleRecordBytes || f.cbSize < kExtensionBytes)
            return layout;
        const BYTE* const sub = record + 24;
        // The tag is 16 bits wide, so the upper half of the sub-format's first 4 bytes must be
        // zero.
        if (u16(sub + 2) != 0 || std::memcmp(sub + 4, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return layout;
        tag = u16(sub);
        layout.channel_mask = u32(record + 20);
        layout.extensible = true;
    }
    if (tag == TAG_PCM)
        layout.kind = SampleKind::integer;
    else if (tag == kTagFloat)
        layout.kind = SampleKind::floating;
    else
        return layout;
    // wBitsPerSample is the container's size (valid bits may be fewer; they are the high
    // ones). A block size that holds whole, wider containers wins over the bits.
    unsigned container = (f.wBitsPerSample + 7u) / 8u;
    // Example: 24 bits give 3 bytes, but 2 channels with a block of 8 give 4 each, so 4 wins. The
    // zero test comes first because the next terms divide by the channel count.
    if (f.nChannels != 0 && f.nBlockAlign % f.nChannels == 0 && f.nBlockAlign / f.nChannels > container &&
        f.nBlockAlign / f.nChannels <= 8)
        container = f.nBlockAlign / f.nChannels;
    bool const usable = layout.kind == SampleKind::integer ? container >= 1 && container <= 4
                                                           : container == 4 || container == 8;
    // Ruling out zero channels here also keeps the frame size that import_foreign_format divides
    // by from being zero.
    if (!usable || layout.channels == 0 || layout.rate == 0)
        layout.kind = SampleKind::other;
    layout.container_bytes = container;
    return layout;
}

// One sample as 16-bit PCM: integers keep their high 16 bits, floats are clamped and rounded.
template <SampleKind Kind, unsigned Bytes>
std::int16_t to_pcm16(const BYTE* p)
{
    if constexpr (Kind == SampleKind::floating) {
        double value = 0;
        if constexpr (Bytes == 4) {
            float single;
            std::memcpy(&single, p, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, p, sizeof value);
        }
        if (std::isnan(value))
            return 0;
        // Full scale is 32768: 0.5 becomes 16384, while 1.0 becomes 32768 and is clamped to 32767.
        // Clamping must precede the cast, as converting an out-of-range double to an integer is
        // undefined.
        double const scaled = std::nearbyint(value * 32768.0);
        return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    } else if constexpr (Bytes == 1) {
        // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        return static_cast<std::int16_t>((p[0] - 128) * 256);
    } else {
        // The top two bytes of a little-endian integer: the 24-bit bytes 56 34 12 (hex) give
        // 0x1234. Lower bytes are dropped without rounding.
        return static_cast<std::int16_t>(u16(p + Bytes - 2));
    }
}

// Writes the first `out_channels` channels of each frame and steps over the rest, so
// `out_channels` must not exceed `in_channels`. With six 3-byte channels and two kept, it reads at
// offsets 0 and 3, then moves on 18 bytes.
template <SampleKind Kind, unsigned Bytes>
void convert_frames(const BYTE* in, std::size_t frames, unsigned in_channels, unsigned out_channels, BYTE* out)
{
    std::size_t const frame_bytes = static_cast<std::size_t>(Bytes) * in_channels;
    for (std::size_t i = 0; i < frames; ++i, in += frame_bytes) {
        for (unsigned c = 0; c < out_channels; ++c, out += 2) {
            auto const value = static_cast<std::uint16_t>(to_pcm16<Kind, Bytes>(in + c * Bytes));
            out[0] = static_cast<BYTE>(value);
            out[1] = static_cast<BYTE>(value >> 8);
        }
    }
}

// Picks the instantiation once per sound, keeping the choice out of the sample loop. The last
// branches can assume 8-byte floats and 4-byte integers because read_layout admits no other sizes.
void convert_samples(const Layout& layout, const BYTE* in, std::size_t frames, unsigned out_channels, BYTE* out)
{
    unsigned const n = layout.channels;
    if (layout.kind == SampleKind::floating) {
        if (layout.container_bytes == 4)
            convert_frames<SampleKind::floating, 4>(in, frames, n, out_channels, out);
        else
            convert_frames<SampleKind::floating, 8>(in, frames, n, out_channels, out);
        return;
    }
    switch (layout.container_bytes) {
    case 1:
        convert_frames<SampleKind::integer, 1>(in, frames, n, out_channels, out);
        break;
    case 2:
        convert_frames<SampleKind::integer, 2>(in, frames, n, out_channels, out);
        break;
    case 3:
        convert_frames<SampleKind::integer, 3>(in, frames, n, out_channels, out);
        break;
    default:
        convert_frames<SampleKind::integer, 4>(in, frames, n, out_channels, out);
        break;
    }
}

// More than two channels keep the first two, unless the only channel the mask names is
// the centre: then that one, as mono.
unsigned output_channels(const Layout& layout)
{
    if (layout.channels <= 2)
        return layout.channels;
    // The mono case takes the first channel of each frame, wherever the mask would place it.
    return layout.channel_mask == kSpeakerFrontCenter ? 1u : 2u;
}

// Returns an unlocked block that the caller owns, or 0 when the byte rate exceeds 32 bits or
// memory runs out. For 44100 Hz, 2 channels and 2 bytes, the block size is 4 and the byte rate
// 176400.
HGLOBAL new_plain_record(const Layout& layout, unsigned channels, unsigned bytes_per_sample)
{
    auto const block_align = static_cast<WORD>(channels * bytes_per_sample);
    std::uint64_t const byte_rate = static_cast<std::uint64_t>(layout.rate) * block_align;
    if (byte_rate > 0xFFFFFFFFull)
        return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SoundFormat));
    auto* record = block ? static_cast<SoundFormat*>(GlobalLock(block)) : nullptr;
    if (!record) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    record->wFormatTag = TAG_PCM;
    record->nChannels = static_cast<WORD>(channels);
    record->nSamplesPerSec = layout.rate;
    record->nAvgBytesPerSec = static_cast<DWORD>(byte_rate);
    record->nBlockAlign = block_align;
    record->wBitsPerSample = static_cast<WORD>(8 * bytes_per_sample);
    record->cbSize = 0;
    GlobalUnlock(block);
    return block;
}

// Takes ownership of `record` and frees the old block, so it is called only once nothing can fail
// any more.
void replace_record(HGLOBAL& format, WORD& format_size, HGLOBAL record)
{
    GlobalFree(format);
    format = record;
    format_size = sizeof(SoundFormat);
}

} // namespace

bool is_taken_as_it_is(const BYTE* record, std::size_t size)
{
    if (size < sizeof(SoundFormat))
        return false;
    Layout const layout = read_layout(record, size);
    WORD const tag = u16(record);
    WORD const bits = u16(record + 14);
    // The tag is tested as well as the kind, since an extensible record can also yield an integer
    // layout. A 12-bit record fails on its bits: its container is 2 bytes, and 12 is not 16.
    return layout.kind == SampleKind::integer && layout.container_bytes <= 2 && layout.channels >= 1 &&
        layout.channels <= 2 && tag == TAG_PCM && bits == 8 * layout.container_bytes;
}

ImportOutcome import_foreign_format(HGLOBAL& format, WORD& format_size, HGLOBAL& data, DWORD& data_bytes)
{
    if (!format || format_size < sizeof(SoundFormat))
        return ImportOutcome::kept;
    auto const* record = static_cast<const BYTE*>(GlobalLock(format));
    if (!record)
        return ImportOutcome::kept;
    Layout const layout = read_layout(record, format_size);
    WORD const tag = u16(record);
    WORD const bits = u16(record + 14);
    // The layout, tag and bits are copies, so the block can be unlocked here and freed later.
    GlobalUnlock(format);
    if (layout.kind == SampleKind::other)
        return ImportOutcome::kept;

    bool const fits_as_is = layout.kind == SampleKind::integer && layout.container_bytes <= 2 && layout.channels <= 2;
    if (fits_as_is) {
        // Plain 8- or 16-bit PCM needs nothing; the same samples under another record
        // need only the plain record.
        if (tag == TAG_PCM && bits == 8 * layout.container_bytes)
            return ImportOutcome::kept;
        HGLOBAL const plain = new_plain_record(layout, layout.channels, layout.container_bytes);
        if (!plain)
            return ImportOutcome::kept;
        replace_record(format, format_size, plain);
        return ImportOutcome::plain_record;
    }

    // The widest output frame is 4 bytes, two channels of 2. Testing this first means a null
    // record below can only be a lack of memory.
    if (static_cast<std::uint64_t>(layout.rate) * 4 > 0xFFFFFFFFull)
        return ImportOutcome::kept; // no 16-bit record can hold the byte rate
    unsigned const out_channels = output_channels(layout);
    std::size_t const in_frame_bytes = static_cast<std::size_t>(layout.container_bytes) * layout.channels;
    // A partial frame at the end is dropped: 100 bytes of 24-bit stereo hold 16 frames of 6 bytes
    // and become 64 bytes.
    std::size_t const frames = data ? data_bytes / in_frame_bytes : 0;
    std::size_t const out_bytes = frames * out_channels * 2;
    HGLOBAL const plain = new_plain_record(layout, out_channels, 2);
    if (!plain)
        return ImportOutcome::no_memory;
    HGLOBAL converted = 0;
    // Without a whole frame nothing is allocated: `data` ends as 0 with 0 bytes, and the record is
    // still replaced.
    if (out_bytes > 0) {
        converted = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(out_bytes));
        auto* out = converted ? static_cast<BYTE*>(GlobalLock(converted)) : nullptr;
        auto const* in = out ? static_cast<const BYTE*>(GlobalLock(data)) : nullptr;
        // A null `in` covers a failed allocation and either failed lock; what was obtained is
        // released, and the caller's blocks stay untouched.
        if (!in) {
            if (out)
                GlobalUnlock(converted);
            if (converted)
                GlobalFree(converted);
            GlobalFree(plain);
            return ImportOutcome::no_memory;
        }
        convert_samples(layout, in, frames, out_channels, out);
        GlobalUnlock(data);
        GlobalUnlock(converted);
    }
    // Both new blocks are ready, so the old ones can go.
    if (data)
        GlobalFree(data);
    data = converted;
    data_bytes = static_cast<DWORD>(out_bytes);
    replace_record(format, format_size, plain);
    return ImportOutcome::converted;
}

} // namespace sndfile
