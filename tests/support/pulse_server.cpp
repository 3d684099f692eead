/*
 * Runs a PulseAudio daemon in a temporary runtime directory and offers the small process helpers
 * it is built on. RunProgram and ProgramOutput both fork through start() and collect the exit code
 * through wait_status(); they differ in where standard output goes. StartPulseServer points the
 * environment at the directory before launching, because pulseaudio and the pactl calls that
 * configure it inherit their settings from there. The directory and the running flag are kept
 * between calls, so a stopped server can be started again in the same place.
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velmora::test {
namespace {

std::string g_runtime;
bool g_running = false;

void remove_runtime()
{
    if (g_running)
        StopPulseServer();
    // The server removes its own socket as it goes, which may race with this.
    std::error_code ignored;
    // The comma expression deletes the tree and then tests whether it is still there, so the loop
    // retries up to 20 times, 50 ms apart, and ends early once the directory is gone.
    for (int i = 0; i < 20 && !g_runtime.empty() && (std::filesystem::remove_all(g_runtime, ignored),
                                                      std::filesystem::exists(g_runtime));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

pid_t start(std::vector<std::string> const& words, int out_fd)
{
    pid_t const child = ::fork();
    if (child == 0) {
        if (out_fd >= 0)
            ::dup2(out_fd, 1);
        std::vector<char*> argv;
        for (auto const& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        // execvp finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

int wait_status(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0)
        return -1;
    // A child killed by a signal gives -1, while a program that could not be executed gives the
    // 127 from start().
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool OnPath(char const* program)
{
    char const* path = std::getenv("PATH");
    std::string const paths = path ? path : "";
    std::size_t start_at = 0;
    while (start_at <= paths.size()) {
        std::size_t const end = paths.find(':', start_at);
        std::string const dir = paths.substr(start_at, end == std::string::npos ? std::string::npos : end - start_at);
        // Empty PATH entries are skipped rather than taken as the current directory.
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start_at = end + 1;
    }
    return false;
}

int RunProgram(std::vector<std::string> const& words)
{
    // The child's copy on descriptor 1, made by dup2, does not inherit close-on-exec, so the
    // program keeps its output while this descriptor closes.
    int const quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int const status = wait_status(start(words, quiet));
    if (quiet >= 0)
        ::close(quiet);
    return status;
}

std::string ProgramOutput(std::vector<std::string> const& words, int* status)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {};
    pid_t const child = start(words, pipe_fds[1]);
    ::close(pipe_fds[1]);
    // The output is drained before waiting: a program that fills the pipe would block on its write
    // and never exit if the wait came first.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int const code = wait_status(child);
    if (status)
        *status = code;
    return out;
}

bool StartPulseServer()
{
    if (g_running)
        return true;
    if (!OnPath("pulseaudio") || !OnPath("pactl"))
        return false;
    if (g_runtime.empty()) {
        char name[] = "/tmp/velmora-pulse-XXXXXX";
        if (!::mkdtemp(name))
            return false;
        g_runtime = name;
        ::chmod(name, 0700);
        std::atexit(remove_runtime);
    }
    ::setenv("XDG_RUNTIME_DIR", g_runtime.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (g_runtime + "/pulse").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    // Off the session bus: a server there takes a well-known name, and a second test's
    // server would then refuse to start.
    int const started = RunProgram({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                                    std::string("--load=module-null-sink sink_name=") + kNullSink,
                                    "--load=module-native-protocol-unix", "--log-target=stderr", "--log-level=0"});
    if (started != 0)
        return false;
    // Polls until the server answers, at most 50 times with 100 ms between tries, since the
    // default devices below can be set only on a server that takes connections.
    for (int i = 0; i < 50 && RunProgram({"pactl", "info"}) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_running = RunProgram({"pactl", "set-default-sink", kNullSink}) == 0 &&
        RunProgram({"pactl", "set-default-source", std::string(kNullSink) + ".monitor"}) == 0;
    return g_running;
}

void StopPulseServer()
{
    RunProgram({"pulseaudio", "--kill"});
    // The server is gone once pactl no longer reaches it.
    for (int i = 0; i < 50 && RunProgram({"pactl", "info"}) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_running = false;
}

} // namespace velmora::test
