/*
 * Returns the bus address already in the environment, or forks a dbus-daemon, reads the address it
 * prints through a pipe and exports it. The daemon's pid is kept so that a later fresh request, or
 * the exit handler, can end it before another takes over the variable.
 */
#include "private_bus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {
namespace {

pid_t g_daemon = 0;

void stop_daemon()
{
    if (g_daemon > 0) {
        kill(g_daemon, SIGTERM);
        waitpid(g_daemon, nullptr, 0);
        g_daemon = 0;
    }
}

} // namespace

std::string EnsureSessionBus(bool fresh)
{
    if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address && !fresh)
        return address;
    stop_daemon();
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "no pipe for the bus daemon";
        return {};
    }
    pid_t const child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent gives up its write end so that the read loop below meets end of file, instead of
    // blocking, when the daemon exits without printing an address.
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(out[0]);
    if (child < 0 || address.empty()) {
        ADD_FAILURE() << "dbus-daemon did not start (is the dbus-daemon package installed?)";
        return {};
    }
    g_daemon = child;
    static bool registered = false;
    if (!registered) {
        std::atexit(stop_daemon);
        registered = true;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
}

} // namespace velmora::test
