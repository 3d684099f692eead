#pragma once
// The format record of a sound: the 18-byte record of the published WAVE format, laid
// out as in a file's "fmt " chunk, and the arithmetic between samples, bytes and
// milliseconds that every other module uses.

#include "platform/types.h"

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the format record is little-endian in memory");

constexpr WORD TAG_PCM = 1;
constexpr WORD TAG_VTPCM = 0xE688;
constexpr WORD TAG_ADPCM = 0xA688;

#pragma pack(push, 2)
struct SoundFormat {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;

    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};
#pragma pack(pop)
static_assert(sizeof(SoundFormat) == 18);

// The settings' choice of encoding; the Save As options use the same numbering.
enum CompressionIndex : int {
    COMP_PCM8 = 0,
    COMP_PCM16 = 1,
    COMP_VTPCM_LOW = 2,
    COMP_VTPCM_MEDIUM = 3,
    COMP_VTPCM_HIGH = 4,
    COMP_ADPCM = 5,
};
// The text of a compression index in the lists ("PCM 8 bit" ...), or nullptr.
const char* CompressionText(int index);

// The five sampling rates of new sounds by rate code (kHz): 5, 8, 11, 22, 44.
struct RateEntry {
    int code;
    DWORD hz;
};
inline constexpr RateEntry RateTable[] = {{5, 5510}, {8, 8000}, {11, 11025}, {22, 22050}, {44, 44100}};
// The rate in Hz of a rate code, or 0 for a code not in the table.
DWORD RateFromCode(int code);

// One VTPCM block holds 19 samples; an ADPCM block of 256 bytes holds 511.
constexpr int kVtpcmBlockSamples = 19;
constexpr int kAdpcmBlockBytes = 256;
constexpr int kAdpcmBlockSamples = 2 * kAdpcmBlockBytes - 1;

// a * b / c with the product in 64 bits, truncated toward zero. A zero divisor gives 0
// and a quotient beyond 32 bits is clamped to the 32-bit range.
LONG MulDiv32(LONG a, LONG b, LONG c);

// Samples in `bytes` bytes: bytes * nSamplesPerSec / nAvgBytesPerSec.
LONG BytesToSamples(const SoundFormat& f, LONG bytes);
// Bytes of `n` samples, rounded down to whole blocks (no rounding when nBlockAlign is 0).
LONG SamplesToBytes(const SoundFormat& f, LONG n);
LONG SamplesToMs(const SoundFormat& f, LONG n);
LONG MsToSamples(const SoundFormat& f, LONG ms);

// True for PCM with 1 or 2 channels and 8 or 16 bits: the sounds that can be edited.
bool IsPlainPcm(const SoundFormat& f);

// The record ResetFormatFromSettings builds for a compression index, stereo flag and rate
// in Hz. An index outside 0 ... 5 builds "PCM 8 bit".
SoundFormat FormatForCompression(int compression, bool stereo, DWORD rate_hz);

// Copies `count` bytes, correct when the ranges overlap; returns dst.
void* MoveBytes(void* dst, const void* src, DWORD count);
