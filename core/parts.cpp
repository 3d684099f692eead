#include "core/parts.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace {

constexpr std::int64_t kMaxParts = 4;

std::atomic<unsigned> g_forced_parts{0};

} // namespace

std::vector<std::int64_t> RangeParts(std::int64_t count, std::int64_t grain, std::int64_t min_part)
{
    std::vector<std::int64_t> starts;
    if (count <= 0)
        return starts;
    grain = std::max<std::int64_t>(grain, 1);
    std::int64_t const grains = (count + grain - 1) / grain;
    std::int64_t wanted = 0;
    if (unsigned const forced = g_forced_parts.load()) {
        wanted = forced;
    } else {
        std::int64_t const cores = std::max(1u, std::thread::hardware_concurrency());
        std::int64_t const min_grains = std::max<std::int64_t>(1, (min_part + grain - 1) / grain);
        wanted = std::min({kMaxParts, cores, grains / min_grains});
    }
    std::int64_t const parts = std::clamp<std::int64_t>(wanted, 1, grains);
    std::int64_t const share = (grains + parts - 1) / parts; // grains a part
    for (std::int64_t first = 0; first < count; first += share * grain)
        starts.push_back(first);
    return starts;
}

void RunInParts(const std::vector<std::int64_t>& parts, std::int64_t count, const PartWork& work)
{
    auto const end_of = [&](std::size_t i) { return i + 1 < parts.size() ? parts[i + 1] : count; };
    std::vector<std::jthread> helpers;
    helpers.reserve(parts.size());
    std::size_t started = 1;
    for (; started < parts.size(); ++started) {
        try {
            helpers.emplace_back(work, started, parts[started], end_of(started));
        } catch (std::system_error const&) {
            break; // no thread to be had: this one does the rest
        }
    }
    if (!parts.empty())
        work(0, parts[0], end_of(0));
    for (std::size_t i = started; i < parts.size(); ++i)
        work(i, parts[i], end_of(i));
    helpers.clear(); // waits for them
}

void RunInParts(std::int64_t count, std::int64_t grain, std::int64_t min_part, const PartWork& work)
{
    RunInParts(RangeParts(count, grain, min_part), count, work);
}

void core::test::SplitRangesInto(unsigned parts) { g_forced_parts = parts; }
