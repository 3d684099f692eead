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
// (0 for no samples). When the number of codes is odd the last one is not written.
LONG adpcm_encode_block(const BYTE* samples, LONG count, BYTE* destination);

// Decodes one block of `count` bytes; returns the samples written, 1 + 2 * (count - 1)
// (0 for no bytes).
LONG adpcm_decode_block(const BYTE* bytes, LONG count, BYTE* destination);

// Cuts `count` source units (samples to encode, bytes to decode) into blocks of
// `block_length` units and codes each, a shorter remainder as a last short block.
// Returns the total written; 0 when `block_length` is not positive.
LONG adpcm_stream(AdpcmDirection direction, const BYTE* source, LONG count, BYTE* destination, LONG block_length);

// The number of units adpcm_stream writes for `count` source units.
LONG adpcm_stream_output(AdpcmDirection direction, LONG count, LONG block_length);
