#pragma once
// Talking to the second program of the clipboard tests (tests/ipc/peer): start it, send it
// one command a line and wait for its one-line answer while this program keeps running its
// own message loop (the peer may be asking this program for data meanwhile).

#include "platform/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <string>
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
