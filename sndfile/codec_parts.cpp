#include "codec_parts.h"

#include "platform/parts.h"

#include <algorithm>

namespace {

CodecThreads Policy;

} // namespace

CodecThreads SetCodecThreads(CodecThreads threads)
{
    CodecThreads const old = Policy;
    Policy = threads;
    return old;
}

namespace codec_parts {

unsigned part_count(LONG blocks, LONG block_samples)
{
    if (blocks <= 1 || block_samples <= 0)
        return 1;
    // Counted in samples, so that no run is shorter than the policy's samples; a run is
    // whole blocks, so there are never more runs than blocks.
    std::int64_t const samples = static_cast<std::int64_t>(blocks) * block_samples;
    platform::PartRule const rule{block_samples, std::max<LONG>(Policy.min_part_samples, 1), 0, Policy.max_parts};
    return platform::PartCount(samples, rule);
}

} // namespace codec_parts
