#pragma once
// The runs of whole blocks that a stream coder's work is shared out in, and the threads
// that code them (platform/parts.h). A run that no thread can be had for is coded by the
// calling thread.

#include "sndfile/codec_threads.h"

#include "platform/parts.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace codec_parts {

// The number of runs for `blocks` blocks of `block_samples` samples: 1 for a short sound.
unsigned part_count(LONG blocks, LONG block_samples);

// Calls work(part, first_block, end_block) for every run of `parts` runs over `blocks`
// blocks (run k starts at block blocks * k / parts), and returns when all are done. Every
// run but the first goes to a thread of its own as soon as prepare(part, first_block)
// (called on this thread, in order, for each run after the first) has made ready what it
// starts from; the first run is coded on this thread once the others are started.
template <typename Prepare, typename Work>
void run(LONG blocks, unsigned parts, Prepare&& prepare, Work&& work)
{
    if (blocks <= 0) {
        work(0u, LONG{0}, LONG{0});
        return;
    }
    platform::Parts const runs = platform::LayParts(blocks, 1, parts, platform::Spread::Even);
    platform::RunParts(
        runs, [&](std::size_t part) { prepare(static_cast<unsigned>(part), static_cast<LONG>(runs.first(part))); },
        [&](std::size_t part, std::int64_t first, std::int64_t end) {
            work(static_cast<unsigned>(part), static_cast<LONG>(first), static_cast<LONG>(end));
        });
}

template <typename Work>
void run(LONG blocks, unsigned parts, Work&& work)
{
    run(blocks, parts, [](unsigned, LONG) {}, std::forward<Work>(work));
}

} // namespace codec_parts
