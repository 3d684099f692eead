/*
 * Decides how many parts a range is worth splitting into, then lays out their starts on multiples
 * of the grain.
 */
#include "platform/parts.h"

#include <algorithm>

namespace platform {

unsigned PartCount(std::int64_t count, const PartRule& rule)
{
    if (count <= 0 || count < rule.min_count)
        return 1;
    std::int64_t const grain = std::max<std::int64_t>(rule.grain, 1);
    std::int64_t const grains = (count + grain - 1) / grain;
    // hardware_concurrency may return 0 when the number is unknown.
    std::int64_t const cores = std::max(1u, std::thread::hardware_concurrency());
    std::int64_t const by_length = rule.min_part > 0 ? count / rule.min_part : grains;
    std::int64_t const parts = std::min({static_cast<std::int64_t>(rule.max_parts), cores, by_length, grains});
    // A count below min_part makes by_length 0, which still means one part.
    return static_cast<unsigned>(std::max<std::int64_t>(parts, 1));
}

Parts LayParts(std::int64_t count, std::int64_t grain, unsigned parts, Spread spread)
{
    Parts laid;
    laid.count = std::max<std::int64_t>(count, 0);
    if (count <= 0)
        return laid;
    grain = std::max<std::int64_t>(grain, 1);
    std::int64_t const grains = (count + grain - 1) / grain;
    std::int64_t const n = std::clamp<std::int64_t>(parts, 1, grains);
    if (spread == Spread::Even) {
        laid.starts.reserve(static_cast<std::size_t>(n));
        // Multiplying before dividing spreads the remainder: 10 grains in 4 parts start at grains
        // 0, 2, 5 and 7.
        for (std::int64_t k = 0; k < n; ++k)
            laid.starts.push_back(grains * k / n * grain);
        return laid;
    }
    std::int64_t const share = (grains + n - 1) / n; // grains a part
    // The rounded-up share can lay fewer than n parts: 5 grains for 4 start at grains 0, 2 and 4.
    for (std::int64_t first = 0; first < count; first += share * grain)
        laid.starts.push_back(first);
    return laid;
}

} // namespace platform
