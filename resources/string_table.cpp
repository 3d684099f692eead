/*
 * Looks up resource strings by number, searching the table from front to back.
 */
#include "resources/string_table.h"

namespace resources {

std::optional<std::string_view> find_string(std::span<const StringEntry> table, std::uint32_t id)
{
    for (const auto& entry : table) {
        // If an id occurs twice, the first entry wins.
        if (entry.id == id)
            return std::string_view{entry.text};
    }
    return std::nullopt;
}

std::string_view program_string(std::uint32_t id)
{
    return find_string(velmora_strings, id).value_or(std::string_view{});
}

} // namespace resources
