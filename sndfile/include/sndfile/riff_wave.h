#pragma once
// The RIFF WAVE image, as files, the clipboard's wave data and the embedding data all
// hold it: "fmt ", "fact", "data", "LIST"/"INFO" (the description) and "DISP" (the label
// text and the picture). The routines work on an open stream; the callers open and
// close it.

#include "core/sound_format.h"
#include "platform/mmio.h"

#include <string>

struct ReadResult {
    HGLOBAL data = 0;          // the "data" chunk's bytes; 0 when the read failed or found no data
    DWORD dwDataBytes = 0;     // bytes in `data`
    LONG dwDataSamples = 0;    // BytesToSamples of dwDataBytes
    HGLOBAL format = 0;        // the format record, at least 18 bytes; the caller frees it
    WORD format_size = 0;
    // Where and why the image was refused, for tests and logs.
    DWORD error_offset = 0;
    std::string error;
};

// Reads a whole sound from `stream`. Replaces the document's label, description and
// picture as a side effect (also when the read fails). Shows 108 "Cannot read file."
// for an image that is not RIFF WAVE, a chunk that ends beyond the RIFF chunk, a short
// "fmt " chunk, a missing "fmt " chunk, or a format the arithmetic cannot work with
// (no sampling rate, or neither a block size nor a byte rate); 110 "Out of memory." when
// a block cannot be allocated. A read that finds no non-empty "data" chunk yields no
// data and shows nothing. A plain PCM record whose block size or byte rate disagree with
// its channels and bits is repaired, so that every count of frames matches the bytes.
ReadResult read_sound(HMMIO stream);

// The sample bytes to write: `byte_count` bytes at `bytes` holding `samples` samples in
// the format's encoding. For a whole sound `byte_count` is the bytes the document holds;
// for a selection of a PCM sound SamplesToBytes of the selection.
struct SampleSpan {
    const BYTE* bytes = nullptr;
    DWORD byte_count = 0;
    LONG samples = 0;
};

// Writes the image of the sound with `format` (`format_size` bytes must be readable at
// &format: the document's record with its extra bytes) and `data`, with the
// document's label, description and picture, converting the samples when the save
// conversion state asks for it. Returns 1, or 0 when a stream operation failed (the
// stream holds what was written so far) or the conversion buffer could not be had.
int write_sound(HMMIO stream, const SoundFormat& format, WORD format_size, const SampleSpan& data);

// The picture of the sound file `path` as a packed DIB in a new block, or 0.
HGLOBAL read_sound_picture(const char* path);
