#pragma once
// Talking to the second program of the clipboard tests (tests/ipc/peer): start it, send it
// one command a line and wait for its one-line answer while this program keeps running its
// own message loop (the peer may be asking this program for data meanwhile).

#include "platform/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ipctest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `loop` (this program's message loop) until `ready` holds or the time is up.
template <typename Ready, typename Loop>
bool eventually(Ready ready, Loop loop, std::chrono::milliseconds limit = 10s)
{
    auto const end = Clock::now() + limit;
    while (Clock::now() < end) {
        loop();
        if (ready())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return ready();
}

// Programs left running by a program this one started (the clipboard keeper) become
// children of this one when their parent ends, so that tests can see them and wait for them.
inline void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// The live children of this program running the executable `path`.
inline std::vector<pid_t> children_running(std::string const& path)
{
    std::vector<pid_t> out;
    char resolved[PATH_MAX];
    std::string const wanted = realpath(path.c_str(), resolved) ? resolved : path;
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long const pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        std::string const dir = std::string("/proc/") + entry->d_name;
        // A process that ends meanwhile fails the read: getline takes that as no line.
        std::ifstream in(dir + "/stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid ...": the name may hold anything, so parse after its end.
        auto const close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || ppid != getpid() || state == 'Z')
            continue;
        char exe[PATH_MAX];
        ssize_t const n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        if (n > 0 && std::string(exe, static_cast<std::size_t>(n)) == wanted)
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return out;
}

// Waits for the child `pid` to end while running `loop`: its exit status, or -1 when it
// did not end in time (or was killed).
template <typename Loop> int wait_child(pid_t pid, Loop loop, std::chrono::milliseconds limit = 10s)
{
    auto const end = Clock::now() + limit;
    while (Clock::now() < end) {
        int raw = 0;
        pid_t const done = waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (done < 0)
            return -1;
        loop();
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// Ends whatever keeper a test left behind.
class KeeperCleanup {
public:
    explicit KeeperCleanup(std::string path) : m_path(std::move(path)) {}
    ~KeeperCleanup()
    {
        for (pid_t pid : children_running(m_path)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::string m_path;
};

class Peer {
public:
    Peer() = default;
    Peer(Peer const&) = delete;
    Peer& operator=(Peer const&) = delete;
    ~Peer() { stop(); }

    // Starts the peer with `args` and extra environment ("NAME=value"); false when it
    // does not say "ready" in time.
    template <typename Loop>
    bool start(std::vector<std::string> const& args, std::vector<std::string> const& env, Loop loop)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            for (auto const& e : env) {
                auto const eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> argv;
            for (auto const& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return line(loop) == "ready";
    }

    // Sends a command and returns its answer ("" when none came in time).
    template <typename Loop> std::string ask(std::string const& command, Loop loop)
    {
        std::string const text = command + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return {};
        return line(loop);
    }

    // Ends the peer at once, with no chance to tidy up.
    void kill_now()
    {
        if (m_pid > 0)
            kill(m_pid, SIGKILL);
        stop();
    }

    // Ends the input; the peer quits. Its exit status, or -1 when it had to be killed.
    int stop()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        int status = -1;
        if (m_pid > 0) {
            auto const end = Clock::now() + 5s;
            int raw = 0;
            pid_t done = 0;
            while ((done = waitpid(m_pid, &raw, WNOHANG)) == 0 && Clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (done == m_pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            } else {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &raw, 0);
            }
            m_pid = 0;
        }
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
        return status;
    }

private:
    template <typename Loop> std::string line(Loop loop)
    {
        auto const end = Clock::now() + 15s;
        while (Clock::now() < end) {
            auto const nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string out = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return out;
            }
            loop();
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char buffer[4096];
                ssize_t const n = read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return {};
                m_buffer.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return {};
    }

    pid_t m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

} // namespace ipctest
