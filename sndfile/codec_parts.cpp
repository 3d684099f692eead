#include "codec_parts.h"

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
    std::int64_t const samples = static_cast<std::int64_t>(blocks) * block_samples;
    std::int64_t const by_length = samples / std::max<LONG>(Policy.min_part_samples, 1);
    std::int64_t const cores = std::max(1u, std::thread::hardware_concurrency());
    std::int64_t const parts = std::min({static_cast<std::int64_t>(Policy.max_parts), cores, by_length,
                                         static_cast<std::int64_t>(blocks)});
    return static_cast<unsigned>(std::max<std::int64_t>(parts, 1));
}

} // namespace codec_parts
