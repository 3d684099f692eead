/*
 * Divides a count of items into parts and runs work over them. Both RangeParts and the second
 * RunInParts split through parts_of, so equal arguments give equal parts while the forced count
 * stays the same.
 */
#include "core/parts.h"

#include <atomic>

namespace {

constexpr unsigned kMaxParts = 4;

std::atomic<unsigned> g_forced_parts{0};

platform::Parts parts_of(std::int64_t count, std::int64_t grain, std::int64_t min_part)
{
    unsigned const forced = g_forced_parts.load();
    // A forced count bypasses PartCount, so neither `min_part` nor kMaxParts limits it; 0 means
    // not forced.
    unsigned const parts = forced != 0 ? forced : platform::PartCount(count, {grain, min_part, 0, kMaxParts});
    return platform::LayParts(count, grain, parts);
}

} // namespace

std::vector<std::int64_t> RangeParts(std::int64_t count, std::int64_t grain, std::int64_t min_part)
{
    return parts_of(count, grain, min_part).starts;
}

void RunInParts(const std::vector<std::int64_t>& parts, std::int64_t count, const PartWork& work)
{
    platform::RunParts(platform::Parts{parts, count}, work);
}

void RunInParts(std::int64_t count, std::int64_t grain, std::int64_t min_part, const PartWork& work)
{
    platform::RunParts(parts_of(count, grain, min_part), work);
}

void core::test::SplitRangesInto(unsigned parts) { g_forced_parts = parts; }
