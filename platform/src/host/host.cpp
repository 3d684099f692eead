// The current host.
#include "platform/host.h"

#include <mutex>

namespace platform::host {

namespace {
Host* g_host = nullptr;
// Written only on the user-interface thread, always under this lock; other threads read
// it only under the lock, to wake the host (a watcher thread may still run while the
// program ends and its host is taken down).
std::mutex g_host_mutex;
HICON g_program_icon = 0;
} // namespace

void SetProgramIcon(HICON icon) { g_program_icon = icon; }
HICON ProgramIcon() { return g_program_icon; }

void SetHost(Host* host)
{
    std::lock_guard lock(g_host_mutex);
    g_host = host;
}

Host& CurrentHost()
{
    if (!g_host) {
        // The layer's own headless host, for programs that install none; it lives for
        // the rest of the process.
        static HeadlessHost* fallback = new HeadlessHost();
        SetHost(fallback);
    }
    return *g_host;
}

void WakeCurrentHost()
{
    std::lock_guard lock(g_host_mutex);
    if (g_host)
        g_host->wake();
}

} // namespace platform::host
