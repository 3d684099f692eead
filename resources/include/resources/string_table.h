#pragma once
// The string tables of the program's modules, compiled in from the readable files
// in resources/. Entries are looked up by number.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace resources {

struct StringEntry {
    std::uint32_t id;
    const char* text;
};

// The program's own string table (resources/velmora/strings.txt).
extern const std::span<const StringEntry> velmora_strings;

// The text of string `id`, or nothing when the table has no such entry.
std::optional<std::string_view> find_string(std::span<const StringEntry> table, std::uint32_t id);

// The program's string `id`; an unknown id is a fault of the caller and yields "".
std::string_view program_string(std::uint32_t id);

} // namespace resources
