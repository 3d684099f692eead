#pragma once
// How the stream coders share a long sound between threads. The sound is cut into runs
// of whole blocks, one to a thread, and each run is coded from the exact state the
// sound has where it starts, so the bytes are the same however the work is shared.

#include "platform/types.h"

struct CodecThreads {
    unsigned max_parts = 4;           // at most this many runs, and threads
    LONG min_part_samples = 256 * 1024; // no run shorter than this many samples
};

// Sets how the coders share their work (for tests and benchmarks) and returns what it
// was. Not to be called while a coder runs.
CodecThreads SetCodecThreads(CodecThreads threads);
