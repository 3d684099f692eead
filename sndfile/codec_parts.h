#pragma once
// The runs of whole blocks that a stream coder's work is shared out in, and the threads
// that code them. A run that no thread can be had for is coded by the calling thread.

#include "sndfile/codec_threads.h"

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace codec_parts {

// The number of runs for `blocks` blocks of `block_samples` samples: 1 for a short sound.
unsigned part_count(LONG blocks, LONG block_samples);

// The first block of run `part` of `parts` over `blocks` blocks; run `parts` starts at
// `blocks`.
inline LONG part_start(LONG blocks, unsigned parts, unsigned part)
{
    return static_cast<LONG>(static_cast<std::int64_t>(blocks) * part / parts);
}

// Calls work(part, first_block, end_block) for every run, and returns when all are done.
// Every run but the last goes to a thread of its own as soon as prepare(part) (called on
// this thread, in order, for each run after the first) has made ready what it starts
// from; the last run is coded on this thread.
template <typename Prepare, typename Work>
void run(LONG blocks, unsigned parts, Prepare&& prepare, Work&& work)
{
    auto const code = [&](unsigned part) { work(part, part_start(blocks, parts, part), part_start(blocks, parts, part + 1)); };
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    for (unsigned part = 0; part < parts; ++part) {
        if (part > 0)
            prepare(part);
        if (part + 1 == parts) {
            code(part);
            break;
        }
        try {
            helpers.emplace_back(code, part);
        } catch (std::system_error const&) {
            code(part); // no thread to be had: this one codes the run
        }
    }
}

template <typename Work>
void run(LONG blocks, unsigned parts, Work&& work)
{
    run(blocks, parts, [](unsigned) {}, work);
}

} // namespace codec_parts
