#pragma once
// Long work split among a few threads: a range of units is cut into disjoint parts, each
// done by a thread of its own, so that the result is the one a single thread gives doing
// them in turn. Where no thread can be had, the calling thread does the work itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// How many parts a range is worth: at most `max_parts` and no more than the processor has
// cores; a part is never shorter than `min_part` units (0: no such limit), and a range of
// fewer than `min_count` units is one part. The parts are whole numbers of `grain` units,
// so there are never more of them than the range has grains.
struct PartRule {
    std::int64_t grain = 1;
    std::int64_t min_part = 0;
    std::int64_t min_count = 0;
    unsigned max_parts = 4;
};

// The number of parts `rule` gives a range of `count` units: 1 for an empty or short
// range, or one that has a single grain.
unsigned PartCount(std::int64_t count, const PartRule& rule);

// The parts of a range: where each begins, in order (the first at 0), and where the last
// ends.
struct Parts {
    std::vector<std::int64_t> starts;
    std::int64_t count = 0;

    std::size_t size() const { return starts.size(); }
    std::int64_t first(std::size_t part) const { return starts[part]; }
    std::int64_t end(std::size_t part) const { return part + 1 < starts.size() ? starts[part + 1] : count; }
    std::int64_t length(std::size_t part) const { return end(part) - first(part); }
};

// How the grains of a range are dealt to its parts.
enum class Spread {
    Shares, // every part but the last the same whole number of grains, the last the rest
    Even,   // part k starts at grain floor(grains * k / parts): their count is always `parts`
};

// `count` units cut into up to `parts` parts of whole `grain` units (the last one ends at
// `count`, whole grains or not); none for an empty range. A count of parts below 1 is 1,
// and above the range's grains, the grains. Shares may come to fewer parts than asked
// (5 grains in shares of 2 are 3 parts).
Parts LayParts(std::int64_t count, std::int64_t grain, unsigned parts, Spread spread = Spread::Shares);

// Runs work(part, first, end) for every part of `parts` and returns when all are done.
// Part 0 goes to the calling thread, each other part to a thread of its own, started in
// order, each just after prepare(part) has run on the calling thread (prepare may make
// ready what that part starts from). The calling thread does part 0 once every other part
// is started; when a thread cannot be started, it does that part and every one after it
// itself, in order, calling prepare before each one it did not already prepare.
template <typename Prepare, typename Work>
void RunParts(const Parts& parts, Prepare&& prepare, Work&& work)
{
    std::size_t const n = parts.size();
    std::vector<std::jthread> helpers;
    if (n > 1)
        helpers.reserve(n - 1);
    std::size_t started = 1;
    for (; started < n; ++started) {
        prepare(started);
        try {
            helpers.emplace_back([&work, &parts, part = started] { work(part, parts.first(part), parts.end(part)); });
        } catch (std::system_error const&) {
            break; // no thread to be had: this one does the rest
        }
    }
    if (n > 0)
        work(std::size_t{0}, parts.first(0), parts.end(0));
    for (std::size_t part = started; part < n; ++part) {
        if (part > started)
            prepare(part);
        work(part, parts.first(part), parts.end(part));
    }
    helpers.clear(); // waits for them
}

template <typename Work>
void RunParts(const Parts& parts, Work&& work)
{
    RunParts(parts, [](std::size_t) {}, std::forward<Work>(work));
}

} // namespace platform
