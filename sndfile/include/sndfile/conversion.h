#pragma once
// Conversion between encodings on saving: compressing PCM into VTPCM or ADPCM, and
// expanding a compressed sound into 8-bit PCM. Also the compression pipeline that a
// recording in a compressed format goes through.

#include "core/sound_format.h"
#include "platform/memory.h"

// The save conversion state, set by the Save As dialog and in force for every write of
// the sound until the dialog is opened again.
struct SaveConversion {
    bool requested = false;
    int target = COMP_PCM8; // 0 (expand to 8-bit PCM), or 2 ... 5 (compress)
};
extern SaveConversion SaveConversionState;

// The result of a conversion: a changed copy of the format record and the stored bytes
// in a work buffer that the caller frees with GlobalFree.
struct ConvertedSound {
    SoundFormat format;
    HGLOBAL buffer = 0;
    const BYTE* bytes = nullptr;
    DWORD byte_count = 0;
    bool converted = false; // false: the sound's own format and bytes, no buffer
};

// Converts `samples` samples held in `byte_count` bytes of `data` (format `format`) to
// SaveConversionState.target. Returns false after the text "Out of memory." when the
// work buffer cannot be allocated. A target that makes no sense for the sound (8-bit
// PCM for a PCM sound, compression of anything but mono PCM) converts nothing: the result
// then points at the sound's own bytes and has no buffer.
bool convert_for_save(const SoundFormat& format, const BYTE* data, DWORD byte_count, LONG samples,
                      ConvertedSound& out);

// The compression pipeline: `count` samples of `bits_per_sample` (8 or 16) at `rate_hz`,
// coded for target 2 ... 5 into `destination`; returns the bytes written. 16-bit samples
// are shifted to 12 bits and reduced to 8 bits as they are coded; the samples themselves
// are only read. The destination may follow 8-bit samples in the same buffer; it must not
// overlap 16-bit ones. A long sound is coded by a few threads at once.
LONG compress_samples(const BYTE* samples, LONG count, int bits_per_sample, DWORD rate_hz, int target,
                      BYTE* destination);

// Reduces 12-bit signed values (held in 16-bit words) to unsigned 8-bit samples with an
// automatic gain; `destination` may be the source itself.
void reduce_to_8bit(const std::int16_t* source, LONG count, BYTE* destination, WORD rate_hz);

// The compressed format record of `target` (2 ... 5) at `rate_hz`, mono.
SoundFormat CompressedFormat(int target, DWORD rate_hz);
