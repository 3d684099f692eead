// Private configuration files in the INI layout.
#include "platform/kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Reads and writes key=value entries grouped under bracketed section headers in a text file.
// Nothing is cached: a lookup or a write finds the path, reads the file afresh and lets section_of
// and key_of judge it line by line. A write changes the list of lines in memory, so comments and
// unrelated entries keep their text, and then replaces the file through a temporary one. Names are
// compared without regard to case, and blanks around names and values are dropped.
std::string trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r'))
        --e;
    return std::string(text.substr(b, e - b));
}

// strcasecmp takes no null pointer, so callers check section and key first.
bool same(std::string const& a, char const* b) { return strcasecmp(a.c_str(), b) == 0; }

// A name with a slash is used as it stands; a bare one is put in the configuration folder. With
// just HOME=/home/u set, app.ini becomes /home/u/.config/velmora/app.ini.
std::string profile_path(char const* file)
{
    std::string name(file ? file : "");
    if (name.find('/') != std::string::npos)
        return name;
    char dir[4096];
    GetWindowsDirectory(dir, sizeof dir);
    return std::string(dir) + "/" + name;
}

// A file that cannot be opened gives nullopt, an empty one an empty list. A carriage return stays
// on the line here and is dropped later by trim.
std::optional<std::vector<std::string>> read_lines(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The section a line opens, if it is a "[name]" line.
std::optional<std::string> section_of(std::string const& line)
{
    std::string const t = trim(line);
    // The length test keeps a lone bracket from counting as both ends. Blanks inside the brackets
    // go too: "[ Main ]" opens Main.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return trim(std::string_view(t).substr(1, t.size() - 2));
    return std::nullopt;
}

// The key of a "key=value" line.
std::optional<std::string> key_of(std::string const& line, std::string* value = nullptr)
{
    std::string const t = trim(line);
    if (t.empty() || t[0] == ';')
        return std::nullopt;
    // The first equals sign splits the line, so "filter = a=b" has the key filter and the value
    // a=b. A line without one is no entry.
    std::size_t const eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    if (value)
        *value = trim(std::string_view(t).substr(eq + 1));
    return trim(std::string_view(t).substr(0, eq));
}

std::optional<std::string> lookup(char const* section, char const* key, char const* file)
{
    auto lines = read_lines(profile_path(file));
    if (!lines)
        return std::nullopt;
    // Entries above the first header belong to no section and are never found. The flag is set
    // anew at each header, so a second section of the same name is searched as well; the first
    // matching key wins.
    bool inside = false;
    for (auto const& line : *lines) {
        if (auto s = section_of(line)) {
            inside = same(*s, section);
            continue;
        }
        std::string value;
        if (inside)
            if (auto k = key_of(line, &value); k && same(*k, key))
                return value;
    }
    return std::nullopt;
}

int copy_out(std::string const& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // One byte is kept for the closing zero, and the result does not count it: "hello" into 4
    // bytes gives "hel" and 3.
    int const n = std::min<int>(size - 1, static_cast<int>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

// Writes names each ended by a zero, and a final zero, as far as they fit.
int copy_list(std::vector<std::string> const& names, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int used = 0;
    for (auto const& name : names) {
        int const need = static_cast<int>(name.size()) + 1;
        // A name goes in whole or the list ends before it, with one byte kept for the final zero.
        // "ab" and "cde" need 3 and 4 bytes: a buffer of 8 takes both and returns 7, a buffer of 7
        // takes just "ab" and returns 3.
        if (used + need > size - 1)
            break;
        std::memcpy(buffer + used, name.c_str(), static_cast<std::size_t>(need));
        used += need;
    }
    buffer[used] = 0;
    // An empty list still ends in two zeros where there is room, as a caller walking the names
    // looks for them.
    if (used == 0 && size > 1)
        buffer[1] = 0;
    return used;
}

} // namespace

UINT GetWindowsDirectory(char* path, UINT size)
{
    std::string dir;
    // The first variable that is set and not empty decides; an empty one counts as not set.
    if (char const* own = std::getenv("VELMORA_WINDOWS_DIR"); own && *own)
        dir = own;
    else if (char const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        dir = std::string(xdg) + "/velmora";
    else if (char const* home = std::getenv("HOME"); home && *home)
        dir = std::string(home) + "/.config/velmora";
    else
        dir = "/tmp/velmora";
    return static_cast<UINT>(copy_out(dir, path, static_cast<int>(size)));
}

int GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file)
{
    if (!section || !key || !file)
        return fallback;
    auto value = lookup(section, key, file);
    // The fallback serves a missing entry, not a malformed one: "abc" gives 0 and "12abc" gives
    // 12, as reading stops at the first character that is no digit.
    if (!value)
        return fallback;
    char const* p = value->c_str();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Holding n at 2147483648 keeps a long row of digits from overflowing, and still lets
        // -2147483648 come out exactly. The clamp below brings a positive one down to 2147483647.
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

int GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* buffer, int size,
                            const char* file)
{
    if (!file)
        return copy_out(fallback ? fallback : "", buffer, size);
    // No section asks for the names of all sections, no key for the keys of the given section. The
    // fallback plays no part here: a missing file or section gives an empty list.
    if (!section || !key) {
        std::vector<std::string> names;
        if (auto lines = read_lines(profile_path(file))) {
            bool inside = false;
            for (auto const& line : *lines) {
                if (auto s = section_of(line)) {
                    inside = section && same(*s, section);
                    if (!section)
                        names.push_back(*s);
                    continue;
                }
                if (inside)
                    if (auto k = key_of(line))
                        names.push_back(*k);
            }
        }
        return copy_list(names, buffer, size);
    }
    auto value = lookup(section, key, file);
    return copy_out(value ? *value : std::string(fallback ? fallback : ""), buffer, size);
}

// A null value removes the key, and a null key removes the whole section. Removing what is not
// there still rewrites the file and succeeds.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!section || !file || !*file)
        return FALSE;
    std::string const path = profile_path(file);
    // A file that is not there yet starts as an empty list and is created below.
    std::vector<std::string> lines = read_lines(path).value_or(std::vector<std::string>{});

    // Find the section's extent.
    std::optional<std::size_t> start;
    // The section runs from its header up to the next header or the end of the file. If the name
    // occurs twice, the first section is the one changed.
    std::size_t end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto s = section_of(lines[i])) {
            if (start) {
                end = i;
                break;
            }
            if (same(*s, section))
                start = i;
        }
    }
    if (!key) {
        if (start)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*start),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
    } else if (!start) {
        if (value) {
            // An empty line sets the new section apart from the text before it, unless there is
            // one already.
            if (!lines.empty() && !trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(std::string(key) + "=" + value);
        }
    } else {
        std::optional<std::size_t> at;
        // A new key goes right after the section's last entry, ahead of the blank lines that
        // separate it from the next header. With the header at 3, entries at 4 and 5 and a blank
        // at 6, it is inserted at 6. A section without entries takes it directly below its header.
        std::size_t last_entry = *start;
        for (std::size_t i = *start + 1; i < end; ++i) {
            if (auto k = key_of(lines[i])) {
                last_entry = i;
                if (same(*k, key) && !at)
                    at = i;
            }
        }
        // The whole line is replaced, so the key takes the caller's spelling and blanks around the
        // equals sign go.
        if (at && value)
            lines[*at] = std::string(key) + "=" + value;
        else if (at)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
        else if (value)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), std::string(key) + "=" + value);
    }

    std::error_code ec;
    std::filesystem::path const target(path);
    // A failure here is not tested on its own: opening the temporary file below then fails and
    // returns FALSE.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and replaces the old file in one step. Until then a reader finds the old content complete.
    std::string const temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return FALSE;
        for (auto const& line : lines)
            out << line << '\n';
        // Flushed before the test, because a full disk may show only when the buffered text is
        // written. The stream is closed at the end of this block, before the rename.
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return FALSE;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return FALSE;
    }
    return TRUE;
}
