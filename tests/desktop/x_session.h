#pragma once
// What the desktop tests share: tools on the path, shell commands under a time limit,
// waiting for a condition, and the programs they start and end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace desktop_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr auto kWait = 10s; // no wait of these tests lasts longer

inline bool on_path(char const* tool)
{
    std::string const command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command under a time limit and returns what it wrote.
inline std::string run(std::string const& command, int* status = nullptr)
{
    std::string const limited = "timeout 10 " + command + " 2>/dev/null";
    FILE* pipe = popen(limited.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int const rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until `ready` holds; false when the time is up.
template <typename F> bool eventually(F ready, std::chrono::milliseconds limit = kWait)
{
    auto const end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

// Starts a program with extra environment; its standard error goes to `err_path`.
inline pid_t spawn(std::vector<std::string> const& args, std::vector<std::string> const& env, std::string const& err_path)
{
    pid_t const pid = fork();
    if (pid != 0)
        return pid;
    for (auto const& e : env) {
        auto const eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!err_path.empty())
        if (FILE* err = std::fopen(err_path.c_str(), "w"))
            dup2(fileno(err), 2);
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Ends a process this test started: waits `grace` for it (after asking it to end, with
// `terminate`), then kills it. Its exit status, or -1.
inline int finish(pid_t pid, std::chrono::milliseconds grace = 3s, bool terminate = false)
{
    if (pid <= 0)
        return -1;
    if (terminate)
        kill(pid, SIGTERM);
    int status = 0;
    auto const end = Clock::now() + grace;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace desktop_test
