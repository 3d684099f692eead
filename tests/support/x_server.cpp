/*
 * Starts a virtual X server and a window manager as child processes and waits, for about ten
 * seconds at most, until each is ready. The server reports its display number through a pipe,
 * while the window manager is probed by a property on the root window. The display string from the
 * first function is what the second one expects.
 */
#include "x_server.h"

#include <chrono>
#include <cstdlib>
#include <sys/select.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::test {

std::string StartXServer(char const* screen, pid_t& pid)
{
    using Clock = std::chrono::steady_clock;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Descriptors from pipe() stay open across exec, so the server can write to this one by
        // its number.
        std::string const fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    // The server writes its display number, and a newline, once it takes connections.
    auto const end = Clock::now() + std::chrono::seconds(10);
    while (pid > 0 && Clock::now() < end) {
        // select() overwrites the set and may change the timeout, so both are made anew for each
        // 50 ms wait.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds[0], &set);
        timeval wait{0, 50000};
        // End of file also counts as readable: if Xvfb cannot be executed, the loop ends at once
        // with an empty number.
        if (select(fds[0] + 1, &set, nullptr, nullptr, &wait) > 0) {
            char c;
            while (read(fds[0], &c, 1) == 1 && c != '\n')
                number += c;
            break;
        }
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

bool StartWindowManager(std::string const& display, pid_t& pid)
{
    using Clock = std::chrono::steady_clock;
    if (std::system("command -v openbox >/dev/null 2>&1") != 0)
        return false;
    pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    // A window manager that runs names its check window on the root window.
    std::string const check = "DISPLAY=" + display +
                              " timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
    auto const end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // waitpid has already reaped the process, so the pid is cleared to keep the caller
            // from signalling a number that may be reused.
            pid = 0;
            return false;
        }
        if (std::system(check.c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace velmora::test
