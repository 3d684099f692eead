// The rules of the file dialogs, apart from their windows: filters and patterns, the
// listing of a directory, the drives, and what a typed name means.
#include "platform/commdlg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace platform::commdlg {

namespace fs = std::filesystem;

namespace {

// The cast matters where char is signed: std::tolower is undefined for negative values, which
// bytes above 127 would become.
char lower(char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); }

bool less_ignoring_case(std::string const& a, std::string const& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Matches the whole name without regard to case; "?" stands for one character and "*" for a run of
// them, possibly empty. For "aab" against "*ab", the "*" first takes nothing, "b" then fails
// against the second "a", so the match goes back, lets "*" take one "a", and succeeds.
bool glob(std::string_view name, std::string_view pattern)
{
    // Iterative matching with one back-up point for the last "*".
    std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // Only the latest "*" needs retrying; each retry lets it take one more character of
            // the name.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern must be stars, which can stand for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string home_directory()
{
    // An empty HOME counts as unset; the user's password entry comes next, then the root.
    if (char const* home = std::getenv("HOME"); home && *home)
        return home;
    if (passwd const* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string without_trailing_slash(std::string path)
{
    // The size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool directory_exists(fs::path const& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool file_exists(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The directory's entry spelt like `name` without regard to case, or none.
std::optional<std::string> spelt_in(fs::path const& directory, std::string const& name)
{
    // A directory that cannot be read ends the loop at once and gives none. If several entries
    // differ just in case, the first one met is returned.
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (std::string const entry = it->path().filename().string(); equal_ignoring_case(entry, name))
            return entry;
    return std::nullopt;
}

TypedOutcome error(std::string message)
{
    TypedOutcome out;
    out.kind = TypedOutcome::Kind::Error;
    out.message = std::move(message);
    return out;
}

} // namespace

std::vector<std::string> SplitPatterns(std::string_view list)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // The last piece sets start one past the size, which ends the loop. "*.c; *.h;" gives two
    // patterns, as blanks are trimmed and empty pieces dropped.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (std::string p = trimmed(list.substr(start, end - start)); !p.empty())
            patterns.push_back(std::move(p));
        start = end + 1;
    }
    return patterns;
}

// Reads pairs of zero-terminated strings, a description and then its patterns, up to an empty
// string. The caller must supply that closing empty string, as nothing else bounds the reading. A
// description without patterns after it is dropped.
std::vector<FilterEntry> ParseFilter(const char* filter)
{
    std::vector<FilterEntry> entries;
    if (!filter)
        return entries;
    for (const char* p = filter; *p;) {
        std::string description = p;
        p += description.size() + 1;
        if (!*p)
            break;
        std::string const patterns = p;
        p += patterns.size() + 1;
        entries.push_back({std::move(description), SplitPatterns(patterns)});
    }
    return entries;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool MatchesPattern(std::string_view name, std::string_view pattern)
{
    // "*.*" means every name here, with or without a dot; glob would demand the dot and leave out
    // "Makefile".
    if (pattern == "*.*" || pattern == "*")
        return true;
    return glob(name, pattern);
}

Listing ListDirectory(std::string const& directory, std::vector<std::string> const& patterns)
{
    Listing listing;
    fs::path const dir(directory);
    // The root has no parent to offer. ".." goes in first and the subdirectories are sorted apart
    // from it, so it stays at the top.
    if (without_trailing_slash(directory) != "/")
        listing.directories.push_back("..");
    std::error_code ec;
    std::vector<std::string> subdirectories;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string const name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // Kept separate from ec, which the loop tests: an entry whose kind cannot be read is
        // skipped without ending the listing.
        std::error_code kind_error;
        if (it->is_directory(kind_error)) {
            subdirectories.push_back(name);
        } else if (it->is_regular_file(kind_error)) {
            // One match is enough, so a file that fits several patterns is listed once.
            if (std::any_of(patterns.begin(), patterns.end(),
                            [&](std::string const& p) { return MatchesPattern(name, p); }))
                listing.files.push_back(name);
        }
    }
    std::sort(listing.files.begin(), listing.files.end(), less_ignoring_case);
    std::sort(subdirectories.begin(), subdirectories.end(), less_ignoring_case);
    listing.directories.insert(listing.directories.end(), subdirectories.begin(), subdirectories.end());
    return listing;
}

// The root comes first and the home directory second; DriveOf and the drive box rely on this
// order. There is one entry when home is the root.
std::vector<std::string> Drives()
{
    std::string home = without_trailing_slash(home_directory());
    if (home == "/")
        return {"/"};
    return {"/", home};
}

int DriveOf(std::string const& directory)
{
    auto const drives = Drives();
    if (drives.size() < 2)
        return 0;
    std::string const& home = drives[1];
    std::string const dir = without_trailing_slash(directory);
    // The added slash stops a mere common beginning from counting: with home "/home/ann",
    // "/home/ann/src" gives 1 and "/home/ann2" gives 0.
    return dir == home || dir.starts_with(home + "/") ? 1 : 0;
}

TypedOutcome InterpretTypedName(std::string const& directory, std::string_view text, const char* default_extension,
                                DWORD flags)
{
    std::string typed = trimmed(text);
    // Quotes come off after trimming, so blanks inside them are kept as part of the name.
    if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"')
        typed = typed.substr(1, typed.size() - 2);
    if (typed.empty())
        return {};
    // Stands for the current user's home directory alone; "~name" is taken as an ordinary file
    // name.
    if (typed == "~" || typed.starts_with("~/"))
        typed = home_directory() + typed.substr(1);
    // Noted now because the slash is stripped below, and with it the sign that a directory was
    // meant.
    bool const names_directory = typed.back() == '/';
    // Typed in "/home/ann", "../b.txt" becomes "/home/b.txt"; a name that starts with a slash
    // ignores the current directory.
    fs::path path = typed.front() == '/' ? fs::path(typed) : fs::path(directory) / typed;
    path = path.lexically_normal();
    std::string const full = without_trailing_slash(path.string());
    path = fs::path(full);

    fs::path const parent = path.has_parent_path() ? path.parent_path() : fs::path("/");
    std::string const last = path.filename().string();

    if (HasWildcard(last)) {
        if (!directory_exists(parent))
            return error(parent.string() + "\nPath does not exist.\nCheck the path and try again.");
        TypedOutcome out;
        out.kind = TypedOutcome::Kind::Refilter;
        out.directory = parent.string();
        out.patterns = SplitPatterns(last);
        return out;
    }
    // Comes before the default extension is tried, so "report" enters a directory of that name
    // even if "report.txt" exists beside it.
    if (directory_exists(path)) {
        TypedOutcome out;
        out.kind = TypedOutcome::Kind::Navigate;
        out.directory = full;
        return out;
    }
    if (names_directory)
        return error(full + "\nPath does not exist.\nCheck the path and try again.");

    std::string chosen = full;
    // "report." counts as having an extension, so a closing dot keeps the default one from being
    // added.
    bool const has_extension = last.find('.') != std::string::npos && last.find('.') != 0;
    if (!has_extension && default_extension && *default_extension) {
        std::string const with_extension = last + "." + default_extension;
        // For "report" with "txt", an existing "Report.TXT" is taken in its own spelling. Failing
        // that, an existing "report" stays as typed, and otherwise "report.txt" is chosen.
        if (auto spelt = spelt_in(parent, with_extension))
            chosen = (parent / *spelt).string();
        else if (!file_exists(path))
            chosen = (parent / with_extension).string();
    }
    // OFN_FILEMUSTEXIST includes the directory check, so a missing directory is reported as such
    // and not as a missing file. With neither flag the path is accepted unchecked.
    bool const path_must_exist = flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (path_must_exist && !directory_exists(parent))
        return error(parent.string() + "\nPath does not exist.\nCheck the path and try again.");
    if ((flags & OFN_FILEMUSTEXIST) && !file_exists(chosen))
        return error(chosen + "\nFile not found.\nCheck the file name and try again.");
    TypedOutcome out;
    out.kind = TypedOutcome::Kind::Accept;
    out.path = chosen;
    return out;
}

} // namespace platform::commdlg
