#pragma once
// The one open sound: its format record, its sample buffer, the play position, the
// selection, its names and flags. Every module reads and writes it directly; the
// program has one user-interface thread.

#include "core/sound_format.h"
#include "platform/memory.h"

#include <limits>
#include <string>
#include <vector>

// The block that holds the sound's data in its own encoding, and a pointer to its first
// byte (valid until the block is resized or freed). Four spare bytes lie beyond the data.
struct SampleBuffer {
    HGLOBAL handle = 0;
    BYTE* bytes = nullptr;

    explicit operator bool() const { return handle != 0; }
};

// Chunks of a sound file that hold text metadata the program does not show (a broadcast
// extension, iXML, ID3 tags, the INFO items beside the description), as the file had
// them: each chunk's header, its bytes and its pad byte. Save writes them back; the
// clipboard and the embedding data do not carry them.
struct KeptMetadata {
    std::vector<BYTE> info_items; // sub-chunks of "LIST" "INFO", in the order read
    std::vector<BYTE> chunks;     // chunks of the RIFF form, in the order read
    bool empty() const { return info_items.empty() && chunks.empty(); }
};

enum DocKindValue : int {
    KIND_NEW = 0,
    KIND_FILE = 1,
    KIND_EMBEDDED = 2,
};

constexpr int kLabelBytes = 256;
constexpr int kDescriptionBytes = 1024;
constexpr int kDocNameMax = 255;

struct SoundDocument {
    HGLOBAL hSformat = 0;            // the block of the format record
    SoundFormat* Sformat = nullptr;  // the record in it; none between FreeSound and the next format
    WORD Sformatsize = 0;            // bytes of the record (18, or a file's longer record)
    SampleBuffer Sdata;              // none for an empty sound
    // Bytes of data the buffer holds. For PCM it is SamplesToBytes(Snvalid); a compressed
    // sound keeps exactly the bytes it came with, so that saving, copying, expanding and
    // playing it never lose a block to the rounding of its byte rate.
    DWORD SdataBytes = 0;
    LONG Snvalid = 0;   // samples in the buffer
    LONG Scurpos = 0;   // current position (playback start, slider)
    LONG Splayend = 0;  // where the playback in progress stops
    LONG Splaypos = 0;  // where the playback or recording in progress started
    LONG EDpos = 0;     // start of the selection
    LONG EDSamples = 0; // length of the selection; 0 = none
    bool bModified = false;
    bool bReadonly = false;
    int DocKind = KIND_NEW;
    std::string DocName;
    std::string HostDocName;
    bool EmbeddingMode = false;
    char Label[kLabelBytes] = {};
    char Description[kDescriptionBytes] = {};
    HGLOBAL Picture = 0; // a packed device-independent bitmap, or none
    KeptMetadata Metadata; // what the opened file held beside; none for a new sound
};

// The open sound.
extern SoundDocument Doc;

// The text of a new sound's name, string 139 "(Untitled)".
const std::string& UntitledText();

// The settings that shape a new sound, and the rest of the program's settings; loaded
// from the configuration file by the shell, defaults until then.
struct Settings {
    int Compression = COMP_PCM8;
    bool Stereo = false;
    int SamplingRate = 11; // kHz, a rate code
    int WindowXOrg = 0;
    int WindowYOrg = 0;
    int dxExp = 450;
    int dyExp = 300;
    int StayOnTop = 0;
};
extern Settings AppSettings;

// Empties the document and gives it a new, zero-length format built from AppSettings.
// Returns false (after "Out of memory.") when the format block cannot be allocated.
bool ResetFormatFromSettings();

// Stops a running device, then frees the format and the data: Sformatsize, Scurpos,
// Snvalid and SdataBytes become 0, and the kept metadata goes.
void FreeSound();

// Makes the buffer hold exactly n samples of the current format and sets Snvalid = n.
// On failure shows "Out of memory." and returns false: after a failed resize the old
// sound is intact, after a failed fresh allocation the sound is empty.
bool AllocSamples(LONG n);

// Replaces the format record with a copy of `size` bytes at `record` (at least 18).
// Returns false after "Out of memory.", leaving the old record.
bool SetDocumentFormat(const void* record, WORD size);

// Takes over `block` (unlocked) as the format record of `size` bytes, at least 18.
void AdoptFormat(HGLOBAL block, WORD size);

// Takes over a block of loaded data: `samples` samples in `bytes` bytes (the reader's
// result). The document must have no data. For plain PCM the bytes held are the whole
// frames; other encodings keep every byte.
void AdoptSampleData(HGLOBAL block, LONG samples, DWORD bytes);

// The frames whose samples changed since the waveform view last took them. Every change
// of the samples notes its range: an in-place change the frames it wrote, a change that
// moves the frames after it everything from its position on, and a new sound or format
// the whole. The view's summaries of the sample values take the range before they are
// read again. An empty range notes nothing.
constexpr LONG kToSoundEnd = std::numeric_limits<LONG>::max();
struct SampleChanges {
    bool any = false;
    LONG first = 0; // first changed frame
    LONG end = 0;   // one past the last, kToSoundEnd for "to the end of the sound"
};
void NoteSamplesChanged(LONG first_frame, LONG end_frame);
// The range noted since the last call, which starts a new one.
SampleChanges TakeSampleChanges();
