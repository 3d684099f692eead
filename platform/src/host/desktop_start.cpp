// Choosing the host at start: the desktop when there is one, headless when asked for.
#include "host/desktop_library.h"
#include "platform/host.h"
#include "platform/remote_control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::host {

std::unique_ptr<Host> StartDesktop(std::string* error)
{
    std::string why;
    DesktopLibrary const* library = LoadDesktopLibrary(&why);
    std::unique_ptr<Host> host = library ? library->start_host(&why) : nullptr;
    if (!host && error)
        *error = why;
    return host;
}

std::unique_ptr<Host> StartDesktopOrHeadless(std::string* error)
{
    char const* headless = std::getenv("VELMORA_HEADLESS");
    if (headless && std::strcmp(headless, "1") == 0) {
        auto host = std::make_unique<HeadlessHost>();
        platform::test::StartRemoteControl();
        return host;
    }
    std::string why;
    if (auto host = StartDesktop(&why)) {
        platform::test::StartRemoteControl();
        return host;
    }
    // A display not set says more than a library that failed to load only when the
    // library did load.
    bool const no_display = LoadedDesktopLibrary() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    std::string message = "no window can be opened on the desktop (";
    message += no_display ? "no display is set: neither DISPLAY nor WAYLAND_DISPLAY" : why;
    message += "). Start it from a desktop session, or set VELMORA_HEADLESS=1 to run without a display.";
    if (error)
        *error = message;
    else
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    return nullptr;
}

} // namespace platform::host
