#pragma once
// VTPCM: mono 8-bit sound cut into blocks of 19 samples, each coded into a fixed number
// of bytes chosen by the rate code (the format's wBitsPerSample):
//   4 -> 10 bytes (scale + 4-bit value per sample)
//   3 ->  8 bytes (scale + first value + 3-bit steps through one of 4 transition tables)
//   2 ->  6 bytes (scale + first value + 2-bit steps through one of 8 transition tables)
//   1 ->  3 bytes (scale + one sign bit per sample)
// Every block stands alone. The functions are pure: no allocation, no I/O.

#include "platform/types.h"

#include <span>

constexpr int kVtpcmSamplesPerBlock = 19;
constexpr int kVtpcmMaxBlockBytes = 10;

// Bytes of one block at `rate_code` (4 -> 10, 3 -> 8, 2 -> 6, 1 -> 3), 0 for any other code.
int vtpcm_block_bytes(int rate_code);

// Codes 19 samples into `out`; returns the number of bytes written (10, 8 or 3 for rate
// codes 4, 3 and 1; any other code codes rate 2 and writes 6).
int vtpcm_encode_block(std::span<const BYTE, kVtpcmSamplesPerBlock> samples, int rate_code,
                       std::span<BYTE, kVtpcmMaxBlockBytes> out);

// Decodes one block of vtpcm_block_bytes(rate_code) bytes into 19 samples; bytes beyond
// those are ignored, and so are the block's padding bits. For a rate code other than 1
// to 4, or a block shorter than its rate needs, it writes nothing and returns false.
bool vtpcm_decode_block(std::span<const BYTE> block, int rate_code, std::span<BYTE, kVtpcmSamplesPerBlock> out);

// Codes every whole block of 19 samples of `source` (`count` samples) into `destination`,
// which may start at or after the end of the source in the same buffer. Samples after
// the last whole block are not coded. With `filter` each sample x becomes 2x - previous,
// limited to 0 ... 255. A rate code other than 1 to 4 codes rate 2, 6 bytes a block, as
// vtpcm_encode_block does. Returns the bytes written: 0, writing nothing, when `count`
// is below 19 or a pointer is null.
LONG vtpcm_encode(const BYTE* source, LONG count, BYTE* destination, int rate_code, bool filter);

// Decodes every whole block of the `bytes` bytes of `source`; returns the samples written,
// a multiple of 19, and 0, writing nothing, for a rate code other than 1 to 4, a
// non-positive `bytes` or a null pointer. No more blocks are decoded than a LONG count
// of samples can hold. With `filter` each output is (y + previous) / 2.
LONG vtpcm_decode(const BYTE* source, LONG bytes, BYTE* destination, int rate_code, bool filter);

// The number of samples vtpcm_decode writes for `bytes` bytes at `rate_code` (given
// valid pointers), for sizing its destination.
LONG vtpcm_decoded_samples(LONG bytes, int rate_code);
