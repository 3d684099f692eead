// The current host.
#include "platform/host.h"

namespace platform::host {

namespace {
Host* g_host = nullptr;
HICON g_program_icon = 0;
} // namespace

void SetProgramIcon(HICON icon) { g_program_icon = icon; }
HICON ProgramIcon() { return g_program_icon; }

void SetHost(Host* host) { g_host = host; }

Host& CurrentHost()
{
    if (!g_host) {
        // The layer's own headless host, for programs that install none; it lives for
        // the rest of the process.
        static HeadlessHost* fallback = new HeadlessHost();
        g_host = fallback;
    }
    return *g_host;
}

} // namespace platform::host
