#pragma once
// Coding of runs of whole blocks on the calling thread, for the save conversion, which
// reduces a 16-bit sound a piece at a time and codes each piece as it is made.

#include "platform/types.h"

// Codes `count` 8-bit samples in ADPCM blocks of 511, a shorter remainder as a last, short
// block; returns the bytes written.
LONG adpcm_encode_samples(const BYTE* samples, LONG count, BYTE* destination);

// Codes `blocks` whole VTPCM blocks of `samples` at `rate_code`; with `filter`, the
// emphasis starts from `previous`, the unfiltered sample before the first. Returns the
// bytes written.
LONG vtpcm_encode_blocks(const BYTE* samples, LONG blocks, BYTE* destination, int rate_code, bool filter,
                         int previous);
