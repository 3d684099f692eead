// Help: the help file opens in the desktop's viewer, a program of its own.
#include "platform/shellapi.h"

#include <cerrno>
#include <cstdlib>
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

} // namespace

BOOL WinHelp(HWND, const char* help_file, UINT command, DWORD)
{
    switch (command) {
    case HELP_QUIT:
        return TRUE;
    case HELP_INDEX:
    case HELP_CONTEXT: {
        struct stat st{};
        if (!help_file || !*help_file || stat(help_file, &st) != 0 || !S_ISREG(st.st_mode))
            return FALSE;
        bool const started = g_viewer ? g_viewer(help_file) : start_desktop_viewer(help_file);
        return started ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

namespace platform::test {
void SetHelpViewer(HelpViewer viewer) { g_viewer = viewer; }
} // namespace platform::test
