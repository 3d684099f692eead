#pragma once
// The RIFF WAVE image, as files, the clipboard's wave data and the embedding data all
// hold it: "fmt ", "fact", "data", "LIST"/"INFO" (the description) and "DISP" (the label
// text and the picture). The routines work on an open stream; the callers open and
// close it.

#include "core/document.h"
#include "core/sound_format.h"
#include "platform/mmio.h"

#include <array>
#include <string>

struct ReadResult {
    HGLOBAL data = 0;          // the "data" chunk's bytes; 0 when the read failed or found no data
    DWORD dwDataBytes = 0;     // bytes in `data`
    LONG dwDataSamples = 0;    // BytesToSamples of dwDataBytes
    HGLOBAL format = 0;        // the format record, at least 18 bytes; the caller frees it
    WORD format_size = 0;
    SoundFormat format_record{}; // the first 18 bytes of `format`, once it was checked
    // The samples were converted to 16-bit PCM (24- or 32-bit, float, more than two
    // channels); `format` is then the record of the converted samples.
    bool converted = false;
    // read_sound_in_place left the samples where they are: `data` is 0 and the
    // dwDataBytes sample bytes start `data_offset` bytes into the stream's block.
    bool data_in_place = false;
    DWORD data_offset = 0;
    // The text metadata chunks the reader passed over, for Save to write back.
    KeptMetadata metadata;
    // Where and why the image was refused, for tests and logs.
    DWORD error_offset = 0;
    std::string error;
};

// Reads a whole sound from `stream`. Replaces the document's label, description and
// picture as a side effect (also when the read fails). Shows 108 "Cannot read file."
// for a stream that does not start with a RIFF WAVE header, a chunk that ends beyond the
// RIFF chunk, a short "fmt " chunk, a missing "fmt " chunk, or a format the arithmetic
// cannot work with (no sampling rate, or neither a block size nor a byte rate); 107 for
// sample data larger than one block can hold, before anything of it is read; 110 "Out
// of memory." when a block cannot be allocated. A read
// that finds no non-empty "data" chunk yields no data and shows nothing. Eight zero bytes
// where a chunk header belongs end the chunks. A plain PCM record whose block size or byte
// rate disagree with its channels and bits is repaired, so that every count of frames
// matches the bytes.
// The formats other programs write are handed over as plain PCM: an extensible record
// of 8- or 16-bit PCM in one or two channels as the equivalent plain record, and 24- and
// 32-bit integers, 32- and 64-bit floats (clamped, rounded) and more than two channels
// (the first two, or the centre alone when the channel mask names only it) converted to
// 16-bit PCM; other encodings stay as they are. read_sound_summary tells of the file's
// own record.
ReadResult read_sound(HMMIO stream);

// read_sound, except that the samples of a memory stream whose format record (read before
// the "data" chunk) is 8- or 16-bit PCM in one or two channels, taken as it is, are not
// copied: the result tells where they lie in the stream's block (data_in_place). Every
// other read, and every message and failure, is read_sound's.
ReadResult read_sound_in_place(HMMIO stream);

// The bytes of a picture's header that say its size and depth (either header kind).
constexpr DWORD kPictureHeaderBytes = 16;

// A sound as read_sound would find it, read without its samples: the chunk headers, the
// format record, the label and description (into the document, as read_sound does) and
// the first bytes of the picture. Shows the messages read_sound shows, except that no
// block is allocated for the samples or the picture.
struct SoundSummary {
    bool has_data = false;     // a non-empty "data" chunk was found and the read succeeded
    SoundFormat format{};      // the checked format record
    DWORD dwDataBytes = 0;
    LONG dwDataSamples = 0;
    DWORD picture_bytes = 0;   // the picture's bytes present in the stream; 0 without one
    std::array<BYTE, kPictureHeaderBytes> picture_header{}; // zero beyond picture_bytes
    DWORD error_offset = 0;
    std::string error;
};
SoundSummary read_sound_summary(HMMIO stream);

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
// With `metadata` (Save and Save As), the kept INFO items follow the description in its
// list (which is then written, empty if need be, so that they never become the
// description when the file is read again) and the kept chunks follow the picture.
int write_sound(HMMIO stream, const SoundFormat& format, WORD format_size, const SampleSpan& data,
                const KeptMetadata* metadata = nullptr);

// The picture of the sound file `path` as a packed DIB in a new block, or 0.
HGLOBAL read_sound_picture(const char* path);
