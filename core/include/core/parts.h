#pragma once
// Work over a long range split among a few threads: disjoint parts, each done by a
// thread of its own, so that the result is the same as when one thread does them in
// turn. Short ranges, and a process that can have no more threads, run on the calling
// thread alone. The names the edits use, over the platform's parts (platform/parts.h).

#include "platform/parts.h"

#include <cstdint>
#include <functional>
#include <vector>

// The parts a range of `count` units is split into: their first units, in order, the
// first always 0 (none for an empty range). Up to four parts and no more than the
// processor has cores; each part is a whole number of `grain` units (the last takes the
// rest) and at least `min_part` long, so a range shorter than two of those is one part.
std::vector<std::int64_t> RangeParts(std::int64_t count, std::int64_t grain, std::int64_t min_part);

// Runs work(part, first, end) for each part of RangeParts(count, grain, min_part): the
// first on the calling thread, each other one on a thread of its own, started before the
// first part begins. When a thread cannot be started, the calling thread does that part
// and those after it itself. Returns when every part is done.
using PartWork = std::function<void(std::size_t part, std::int64_t first, std::int64_t end)>;
void RunInParts(const std::vector<std::int64_t>& parts, std::int64_t count, const PartWork& work);
void RunInParts(std::int64_t count, std::int64_t grain, std::int64_t min_part, const PartWork& work);

namespace core::test {

// Splits every range into `parts` parts whatever its length and the processor (a part is
// still at least one grain); 0 puts the usual rule back. For tests of the seams between
// parts.
void SplitRangesInto(unsigned parts);

} // namespace core::test
