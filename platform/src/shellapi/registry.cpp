// The registration database, kept as text: one line per key, its path from the root (the
// levels joined by "\"), a tab, and its value with "\\", "\n", "\r" and "\t" escaped.
#include "platform/registry.h"

#include "platform/kernel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kFileName[] = "registry.txt";
// Starts with "#", so load passes over it.
constexpr char kHeader[] = "# registration database";

std::string upper(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Keys by their upper-case path; each remembers its path as made and its value.
struct Key {
    // The spelling given when the key was made; lookups go by the map's upper-case key instead.
    std::string path;
    std::string value;
};
using Tree = std::map<std::string, Key>;

std::string database_path()
{
    char dir[1024];
    UINT const n = GetWindowsDirectory(dir, sizeof dir);
    return std::string(dir, n) + "/" + kFileName;
}

// A raw tab or line end would break the one-line layout, and "\" is escaped too so that unescape
// can tell it from an escape. A value of a, tab, b is stored as the four characters a\tb.
std::string escape(std::string const& value)
{
    std::string out;
    for (char ch : value) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string const& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the escaped character; a "\" at the very end has none and makes the text
        // unreadable.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Paths are written to the file unescaped, so a tab or line end in a name would split its line.
// The cast keeps bytes from 0x80 up from comparing as negative and being refused.
bool valid_name(std::string const& name)
{
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
    });
}

// Splits a sub-key path at "\" (empty levels, as from a leading or doubled "\", are
// passed over). Fails on a level with a control character.
std::optional<std::vector<std::string>> split(const char* sub_key)
{
    std::vector<std::string> levels;
    // A null sub-key gives no levels, which means the key itself.
    if (!sub_key)
        return levels;
    std::string level;
    for (const char* p = sub_key;; ++p) {
        if (*p == '\\' || *p == '\0') {
            // The ending zero closes the last level just as "\" does, so the loop ends only after
            // this step. "\a\\b" gives the levels a and b.
            if (!level.empty()) {
                if (!valid_name(level))
                    return std::nullopt;
                levels.push_back(level);
            }
            level.clear();
            if (*p == '\0')
                break;
        } else {
            level += *p;
        }
    }
    return levels;
}

// Reads the tree; a missing file is an empty tree. Lines that cannot be read (no tab, a
// bad level name or escape) are skipped; keys whose parents are missing get them.
Tree load()
{
    // No tree is kept between calls: each call that needs one reads the file anew and so sees what
    // other programs have saved.
    Tree tree;
    std::ifstream in(database_path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first tab is the divider, since names cannot hold one and tabs in values are
        // escaped.
        std::size_t const tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string const path = line.substr(0, tab);
        auto levels = split(path.c_str());
        auto value = unescape(line.substr(tab + 1));
        if (!levels || levels->empty() || !value)
            continue;
        std::string made;
        for (auto const& level : *levels) {
            // For "a\b" this makes A and then A\B. try_emplace leaves a key that is already there
            // with its spelling and value.
            made += (made.empty() ? "" : "\\") + level;
            tree.try_emplace(upper(made), Key{made, {}});
        }
        // When a path appears twice, the later line's value wins.
        tree[upper(made)].value = *value;
    }
    return tree;
}

bool write_all(int fd, std::string const& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from what was taken. An
        // interrupted call is repeated; a result of zero counts as failure, or the loop might
        // never end.
        ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the tree to a temporary file beside the database, forces it to the disk, and
// renames it over the database.
bool save(Tree const& tree)
{
    std::filesystem::path const target(database_path());
    std::error_code ec;
    // The error is not looked at, because opening the temporary file fails if the directory is
    // missing.
    std::filesystem::create_directories(target.parent_path(), ec);
    std::string text = std::string(kHeader) + "\n";
    // The map's order puts a parent before its children, so load takes the parent's spelling from
    // its own line.
    for (auto const& [upper_path, key] : tree)
        text += key.path + "\t" + escape(key.value) + "\n";
    // The process id keeps two programs that save at once from writing into the same temporary
    // file.
    std::string const temp = target.string() + ".tmp." + std::to_string(::getpid());
    int const fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The data must be on the disk before the rename, or a crash could leave the database's name
    // on an incomplete file.
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own failure also counts.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. A failure here is
    // ignored, as the new database is already in place.
    if (int const dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Open keys: the path of each, "" for the root.
struct Handles {
    // Holds paths rather than pointers to keys, since the trees do not outlive a call.
    std::map<HKEY, std::string> open;
    HKEY next = 0x100;
};
Handles& handles()
{
    static Handles h;
    return h;
}

std::optional<std::string> key_path(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return std::string();
    // The root needs no entry here and counts as open from the start.
    auto const& open = handles().open;
    auto it = open.find(key);
    if (it == open.end())
        return std::nullopt;
    return it->second;
}

std::string join(std::string path, std::vector<std::string> const& levels)
{
    for (auto const& level : levels)
        path += (path.empty() ? "" : "\\") + level;
    return path;
}

HKEY new_handle(std::string const& path)
{
    auto& h = handles();
    // Passes over handles still in use and values not above the root's own handle.
    while (h.open.contains(h.next) || h.next <= HKEY_CLASSES_ROOT)
        ++h.next;
    HKEY const key = h.next++;
    h.open[key] = path;
    return key;
}

// The target of a call: the full path of `sub_key` below `key`, in the case the tree
// keeps for the levels that exist.
struct Target {
    LONG error = ERROR_SUCCESS;
    std::string path;
};

// No tree is read here. The levels of sub_key keep the spelling given, and callers find the key by
// the upper-case form of the path.
Target resolve(HKEY key, const char* sub_key)
{
    // The handle is checked before the sub-key, so a bad handle is reported even when both are
    // wrong.
    auto base = key_path(key);
    if (!base)
        return {ERROR_BADKEY, {}};
    auto levels = split(sub_key);
    if (!levels)
        return {ERROR_INVALID_PARAMETER, {}};
    return {ERROR_SUCCESS, join(*base, *levels)};
}

// Makes the key and every missing level above it. True when something was added.
bool make(Tree& tree, std::string const& path)
{
    bool added = false;
    // Used without a check: the path must come from resolve, which has already refused bad level
    // names.
    auto levels = split(path.c_str());
    std::string made;
    for (auto const& level : *levels) {
        made += (made.empty() ? "" : "\\") + level;
        auto [it, inserted] = tree.try_emplace(upper(made), Key{made, {}});
        // Goes on from the stored spelling: with "Soft" in the tree, making "SOFT\new" adds
        // "Soft\new".
        made = it->second.path;
        added |= inserted;
    }
    return added;
}

} // namespace

LONG RegOpenKey(HKEY key, const char* sub_key, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    Target const target = resolve(key, sub_key);
    if (target.error != ERROR_SUCCESS)
        return target.error;
    // The empty path is the root, which has no entry in the tree and needs no lookup.
    if (!target.path.empty()) {
        Tree const tree = load();
        auto it = tree.find(upper(target.path));
        if (it == tree.end())
            return ERROR_BADKEY;
        *result = new_handle(it->second.path);
        return ERROR_SUCCESS;
    }
    *result = new_handle(target.path);
    return ERROR_SUCCESS;
}

LONG RegCreateKey(HKEY key, const char* sub_key, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    Target const target = resolve(key, sub_key);
    if (target.error != ERROR_SUCCESS)
        return target.error;
    if (!target.path.empty()) {
        Tree tree = load();
        // The file is written only if a level was added. When saving fails, no handle is given
        // out.
        if (make(tree, target.path) && !save(tree))
            return ERROR_CANTWRITE;
        *result = new_handle(tree.at(upper(target.path)).path);
        return ERROR_SUCCESS;
    }
    *result = new_handle(target.path);
    return ERROR_SUCCESS;
}

LONG RegSetValue(HKEY key, const char* sub_key, DWORD type, const char* value, DWORD)
{
    // The length argument is unused; the value is read up to its zero.
    if (type != REG_SZ || !value)
        return ERROR_INVALID_PARAMETER;
    Target const target = resolve(key, sub_key);
    if (target.error != ERROR_SUCCESS)
        return target.error;
    if (target.path.empty())
        return ERROR_INVALID_PARAMETER; // the root holds no value
    Tree tree = load();
    make(tree, target.path);
    tree.at(upper(target.path)).value = value;
    return save(tree) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegQueryValue(HKEY key, const char* sub_key, char* value, LONG* bytes)
{
    // With a buffer, *bytes must be at least 1, so that the zero fits and *bytes - 1 below is not
    // negative.
    if (!bytes || (value && *bytes <= 0))
        return ERROR_INVALID_PARAMETER;
    Target const target = resolve(key, sub_key);
    if (target.error != ERROR_SUCCESS)
        return target.error;
    // Stays empty for the root, which is answered without reading the file.
    std::string text;
    if (!target.path.empty()) {
        Tree const tree = load();
        auto it = tree.find(upper(target.path));
        if (it == tree.end())
            return ERROR_BADKEY;
        text = it->second.value;
    }
    if (!value) {
        *bytes = static_cast<LONG>(text.size() + 1);
        return ERROR_SUCCESS;
    }
    // A value that does not fit is cut and still reported as success: "abcdef" with *bytes 4 gives
    // "abc" and leaves *bytes at 4, the zero included.
    std::size_t const n = std::min(text.size(), static_cast<std::size_t>(*bytes - 1));
    std::copy_n(text.data(), n, value);
    value[n] = '\0';
    *bytes = static_cast<LONG>(n + 1);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    // erase returns how many entries went, so closing a handle twice gives ERROR_BADKEY the second
    // time.
    return handles().open.erase(key) ? ERROR_SUCCESS : ERROR_BADKEY;
}

namespace platform::test {
// The counter is not set back, so numbers given out earlier are not handed out again at once.
void ResetRegistryHandles() { handles().open.clear(); }
} // namespace platform::test
