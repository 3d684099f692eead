// The mode query and starting programs.
#include "platform/kernel.h"
#include "kernel/kernel_internal.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers the query for processor mode flags and starts other programs from a command line.
// WinExec splits the line into words, resolves the first to an executable file and runs it with
// the remaining words as arguments. The mode is one atomic flag, so a thread may read it while
// another sets it.
std::atomic<bool> g_enhanced{true};

// A quote switches quoting on or off and is dropped, also in the middle of a word: "a b"c is the
// single word a bc. The have flag lets an empty pair of quotes count as a word. A quote left open
// runs to the end of the line.
std::vector<std::string> split_command(char const* line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, have = false;
    for (char const* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            have = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (have)
                words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += *p;
            have = true;
        }
    }
    if (have)
        words.push_back(word);
    return words;
}

bool executable(std::string const& path)
{
    // The regular file test is needed because a directory can also pass the X_OK check.
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

namespace platform::kernel::detail {

std::string HostProgram(std::string const& path)
{
    if (executable(path))
        return path;
    // More than four characters, so the name left after the cut is never empty.
    if (path.size() > 4) {
        std::string extension = path.substr(path.size() - 4);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string const bare = path.substr(0, path.size() - 4);
        if (extension == ".exe" && executable(bare))
            return bare;
    }
    return {};
}

std::string OwnDirectory()
{
    char self[4096];
    ssize_t const n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    // readlink writes no closing zero, so the length has to come from its result.
    std::string path(self, static_cast<std::size_t>(n));
    auto const slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

} // namespace platform::kernel::detail

DWORD GetWinFlags()
{
    DWORD flags = WF_PMODE | WF_CPU386 | WF_80x87;
    flags |= g_enhanced ? WF_ENHANCED : WF_STANDARD;
    return flags;
}

namespace platform::test {
void SetEnhancedMode(bool enhanced) { g_enhanced = enhanced; }
} // namespace platform::test

UINT WinExec(const char* command_line, UINT)
{
    if (!command_line)
        return 0;
    std::vector<std::string> words = split_command(command_line);
    if (words.empty())
        return 0;
    // A reference into words, so the resolved path also becomes argv[0]. execv does not search
    // PATH: a bare name means the current folder.
    std::string& program = words[0];
    program = platform::kernel::detail::HostProgram(program);
    if (program.empty())
        return 2;
    // These pointers lead into the strings of words, which must not change before execv.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Detached: a child starts the program in a grandchild and ends at once, so the
    // program is adopted by init and nothing here ever waits for it.
    pid_t const child = fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        // A session of its own cuts the program off from this one's terminal and its signals.
        setsid();
        pid_t const grandchild = fork();
        if (grandchild == 0) {
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stream buffers copied from the parent, which would
            // otherwise run or be written twice.
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal may interrupt the wait, so it is repeated; otherwise the ended child would stay a
    // zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    // Callers of WinExec take a result above 31 as success.
    return 33;
}
