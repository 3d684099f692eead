// The current host.
#include "platform/host.h"

namespace platform::host {

namespace {
Host* g_host = nullptr;
} // namespace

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
