// The command line and the life of a companion program: one instance per session, the
// host, the window, the message loop.
#include "companion/companion.h"

#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/remote_control.h"
#include "platform/single_instance.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace companion {

namespace {

void usage(Program program, std::FILE* out)
{
    std::fprintf(out,
                 "usage: %s [--help | --version]\n"
                 "%s\n"
                 "It works with the desktop's audio server; a second start brings the running window forward.\n",
                 CommandName(program), NamesOf(program).summary);
}

} // namespace

int CompanionMain(Program program, int argc, char** argv)
{
    char const* name = CommandName(program);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(program, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, VELMORA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "%s: unknown argument %s\n", name, argv[i]);
        usage(program, stderr);
        return 2;
    }

    std::string error;
    std::unique_ptr<platform::host::Host> host = platform::host::StartDesktopOrHeadless(&error);
    if (!host) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 1;
    }
    HINSTANCE instance = RegisterCompanionModule(program);
    if (!instance) {
        std::fprintf(stderr, "%s: the program's resources are damaged\n", name);
        return 1;
    }
    if (platform::ClaimSingleInstance(NamesOf(program).instance, BringForward) == platform::InstanceClaim::Running)
        return 0;

    // Without a desktop nobody could close a message box: the message goes to standard
    // error only.
    bool const headless = dynamic_cast<platform::host::HeadlessHost*>(host.get()) != nullptr;
    SetMessageSink([name, headless](std::string const& text) {
        std::fprintf(stderr, "%s: %s\n", name, text.c_str());
        if (!headless)
            MessageBox(0, text.c_str(), name, MB_OK | MB_ICONSTOP);
    });
    if (!StartCompanion(program, instance, SW_SHOWNORMAL)) {
        platform::ReleaseSingleInstance();
        return 1;
    }
    platform::test::SetRemoteQuery("window", DescribeWindow);
    platform::test::SetRemoteQuery("activations", [] { return std::to_string(ActivationCount()); });

    // The server's thread posts its changes.
    platform::host::BeginOutsideSource();
    MSG message;
    while (GetMessage(&message, 0, 0, 0)) {
        if (HandleTabKey(message))
            continue;
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    StopCompanion();
    platform::host::EndOutsideSource();
    platform::ReleaseSingleInstance();
    return static_cast<int>(message.wParam);
}

} // namespace companion
