// Help: the help file opens in the desktop's browser, a program of its own, at its
// contents. The help is an HTML document: a help file named with another extension (the
// program asks for "velmora.hlp") is the document of the same name beside it.
#include "platform/shellapi.h"
#include "platform/dialog.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kViewer[] = "xdg-open";

std::string find_on_path(char const* program)
{
    char const* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts the viewer detached: a child starts it in a grandchild and ends at once, so the
// viewer is adopted by init and nothing waits for it. The file is one argument; one that
// starts with "-" is given as "./-..." so that it cannot read as an option.
bool start_desktop_viewer(const char* file)
{
    std::string const viewer = find_on_path(kViewer);
    if (viewer.empty())
        return false;
    std::string argument = file;
    if (argument.starts_with("-"))
        argument = "./" + argument;
    std::string program = viewer;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t const child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        pid_t const grandchild = fork();
        if (grandchild == 0) {
            execv(argv[0], argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

platform::test::HelpViewer g_viewer = nullptr;

bool regular_file(std::string const& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The document to show for a help file: the file itself, else the one of the same name
// with an extension a browser shows. `expected` is where the document should be.
std::string help_document(std::string const& help_file, std::string& expected)
{
    std::filesystem::path const named = std::filesystem::absolute(help_file);
    std::filesystem::path html = named;
    html.replace_extension(".html");
    expected = html.string();
    if (named.extension() == ".html" || named.extension() == ".htm")
        expected = named.string();
    if (regular_file(named.string()))
        return named.string();
    for (char const* extension : {".html", ".htm"}) {
        std::filesystem::path candidate = named;
        candidate.replace_extension(extension);
        if (regular_file(candidate.string()))
            return candidate.string();
    }
    return {};
}

// The file's address for a browser, at the document's contents.
std::string contents_address(std::string const& path)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : path) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address + "#contents";
}

void tell(HWND window, std::string const& text) { MessageBox(window, text.c_str(), "Help", MB_OK | MB_ICONINFORMATION); }

} // namespace

BOOL WinHelp(HWND window, const char* help_file, UINT command, DWORD)
{
    switch (command) {
    case HELP_QUIT:
        return TRUE;
    case HELP_INDEX:
    case HELP_CONTEXT: {
        if (!help_file || !*help_file)
            return FALSE;
        std::string expected;
        std::string const document = help_document(help_file, expected);
        if (document.empty()) {
            tell(window, "The help cannot be found. It should be the file " + expected + ".");
            return FALSE;
        }
        std::string const address = contents_address(document);
        bool const started = g_viewer ? g_viewer(address.c_str()) : start_desktop_viewer(address.c_str());
        if (!started) {
            tell(window, "No program to show the help was found. The help is the file " + document +
                             "; open it in a web browser.");
            return FALSE;
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

namespace platform::test {
void SetHelpViewer(HelpViewer viewer) { g_viewer = viewer; }
} // namespace platform::test
