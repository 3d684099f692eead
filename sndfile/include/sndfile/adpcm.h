#pragma once
// ADPCM: mono 8-bit sound as one reference byte followed by 4-bit differences, two per
// byte, in blocks of 256 bytes that hold 511 samples. Every block starts afresh from its
// reference byte. The functions are pure: no allocation, no I/O.

#include "platform/types.h"

enum class AdpcmDirection {
    encode,
    decode,
};

// Codes `count` samples as one block; returns the bytes written, 1 + (count - 1) / 2
// (0, writing nothing, for a non-positive count or a null pointer). When the number of
// codes is odd the last one is not written.
LONG adpcm_encode_block(const BYTE* samples, LONG count, BYTE* destination);

// Decodes one block of `count` bytes; returns the samples written, 1 + 2 * (count - 1)
// (0, writing nothing, for a non-positive count or a null pointer). At most 2^30 bytes
// are decoded, so that the count of samples fits in a LONG.
LONG adpcm_decode_block(const BYTE* bytes, LONG count, BYTE* destination);

// Cuts `count` source units (samples to encode, bytes to decode) into blocks of
// `block_length` units and codes each, a shorter remainder as a last short block.
// The destination may start at or after the end of the source in the same buffer.
// Returns the total written; 0, writing nothing, when `count` or `block_length` is not
// positive or a pointer is null. Decoding stops after 2^30 source bytes, so that the
// total fits in a LONG.
LONG adpcm_stream(AdpcmDirection direction, const BYTE* source, LONG count, BYTE* destination, LONG block_length);

// The number of units adpcm_stream writes for `count` source units (given valid
// pointers), for sizing its destination.
LONG adpcm_stream_output(AdpcmDirection direction, LONG count, LONG block_length);
