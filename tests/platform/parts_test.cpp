#include "platform/parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::int64_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace

TEST(Parts, TheCountOfPartsIsCappedByLengthGrainsCoresAndTheRule)
{
    struct Case {
        std::int64_t count;
        platform::PartRule rule;
        std::int64_t parts; // before the cap by cores
    };
    Case const cases[] = {
        {0, {1, 0, 0, 4}, 1},              // an empty range
        {-5, {1, 0, 0, 4}, 1},             // a negative one
        {1, {1, 0, 0, 4}, 1},              // one grain
        {3, {1, 0, 0, 4}, 3},              // fewer grains than parts
        {7, {4, 0, 0, 4}, 2},              // 7 units are 2 grains of 4
        {1999, {1, 1000, 0, 4}, 1},        // below two parts' length
        {2000, {1, 1000, 0, 4}, 2},        // two parts' length
        {1'000'000, {1, 1000, 0, 4}, 4},   // the rule's most
        {1'000'000, {1, 1000, 0, 8}, 8},   // a larger most
        {1'000'000, {1, 1000, 0, 0}, 1},   // none at all is one
        {65535, {1, 0, 65536, 4}, 1},      // short of the count that is split
        {65536, {1, 0, 65536, 4}, 4},      // from there, every part the rule allows
        {4 * 1024 * 1024 - 1, {64 * 1024, 2 * 1024 * 1024, 0, 8}, 1}, // length in units, not in grains
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " grain " << c.rule.grain << " min_part "
                                        << c.rule.min_part << " min_count " << c.rule.min_count);
        EXPECT_EQ(platform::PartCount(c.count, c.rule), std::max<std::int64_t>(1, std::min(c.parts, cores())));
    }
}

TEST(Parts, PartsAreWholeGrainsInSharesOrSpreadEvenly)
{
    struct Case {
        std::int64_t count;
        std::int64_t grain;
        unsigned parts;
        platform::Spread spread;
        std::vector<std::int64_t> starts;
    };
    using platform::Spread;
    Case const cases[] = {
        {0, 1, 4, Spread::Shares, {}},
        {0, 1, 4, Spread::Even, {}},
        {10, 1, 1, Spread::Shares, {0}},
        {10, 1, 0, Spread::Shares, {0}},           // below one part is one
        {10, 1, 4, Spread::Shares, {0, 3, 6, 9}},
        {5, 1, 4, Spread::Shares, {0, 2, 4}},      // shares of 2 leave three parts
        {5, 1, 4, Spread::Even, {0, 1, 2, 3}},     // the last takes the odd grain
        {10, 1, 4, Spread::Even, {0, 2, 5, 7}},
        {3, 1, 4, Spread::Even, {0, 1, 2}},        // no more parts than grains
        {15, 4, 4, Spread::Shares, {0, 4, 8, 12}}, // the last part is short of a grain
        {17, 4, 2, Spread::Shares, {0, 12}},       // 5 grains in shares of 3
        {17, 4, 2, Spread::Even, {0, 8}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " grain " << c.grain << " parts " << c.parts
                                        << (c.spread == Spread::Even ? " even" : " shares"));
        platform::Parts const parts = platform::LayParts(c.count, c.grain, c.parts, c.spread);
        EXPECT_EQ(parts.starts, c.starts);
        if (!parts.starts.empty()) {
            EXPECT_EQ(parts.end(parts.size() - 1), c.count);
        }
    }
}

TEST(Parts, EveryPartIsDoneOnceEachPreparedInOrderAndTheFirstOnTheCallingThread)
{
    platform::Parts const parts = platform::LayParts(1000, 1, 4, platform::Spread::Even);
    std::vector<std::size_t> prepared;
    std::vector<std::atomic<int>> done(parts.size());
    std::vector<std::int64_t> covered(1000, 0);
    std::mutex lock;
    std::thread::id first_thread;
    platform::RunParts(
        parts, [&](std::size_t part) { prepared.push_back(part); },
        [&](std::size_t part, std::int64_t first, std::int64_t end) {
            ++done[part];
            std::lock_guard guard{lock};
            if (part == 0)
                first_thread = std::this_thread::get_id();
            for (std::int64_t i = first; i < end; ++i)
                ++covered[static_cast<std::size_t>(i)];
        });
    std::vector<std::size_t> expected;
    for (std::size_t part = 1; part < parts.size(); ++part)
        expected.push_back(part);
    EXPECT_EQ(prepared, expected);
    for (auto const& d : done)
        EXPECT_EQ(d.load(), 1);
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](std::int64_t n) { return n == 1; }));
    EXPECT_EQ(first_thread, std::this_thread::get_id());

    int calls = 0;
    platform::RunParts(platform::LayParts(0, 1, 4), [&](std::size_t, std::int64_t, std::int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}
