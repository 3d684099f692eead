// The command line and the life of a companion program: one instance per session, the
// host, the window, the message loop.
#include "companion/companion.h"

#include "app/program_options.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/remote_control.h"
#include "platform/single_instance.h"

#include <cstdio>
#include <memory>
#include <string>

namespace companion {

namespace {

std::string usage(Program program)
{
    return std::string("usage: ") + CommandName(program) + " [--help | --version]\n\n" + NamesOf(program).summary +
        "\nIt works with the desktop's audio server; a second start brings the running window forward.\n";
}

} // namespace

// Exit status is 0 for a second start, 2 for a bad argument and 1 when the host, the module or the
// audio server fails; otherwise it comes from the message that ends the loop.
int CompanionMain(Program program, int argc, char** argv)
{
    char const* name = CommandName(program);
    std::string const help = usage(program);
    // An answered option returns here, before a host is started or the instance claimed.
    if (auto const status = app::AnswerInfoOption(argc, argv, name, help.c_str()))
        return *status;
    // No other arguments are accepted: "gainpad foo" has argc 2, names foo on standard error and
    // returns 2.
    if (argc > 1) {
        std::fprintf(stderr, "%s: unknown argument %s\n%s", name, argv[1], help.c_str());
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
    // Claimed before the audio server is contacted, so a second start needn't wait for a
    // connection. From here on, each return has to release the claim.
    if (platform::ClaimSingleInstance(NamesOf(program).instance, BringForward) == platform::InstanceClaim::Running)
        return 0;

    // Without a desktop nobody could close a message box: the message goes to standard
    // error only.
    bool const headless = dynamic_cast<platform::host::HeadlessHost*>(host.get()) != nullptr;
    // Must be installed before StartCompanion, which reports an unreachable server through it.
    SetMessageSink([name, headless](std::string const& text) {
        std::fprintf(stderr, "%s: %s\n", name, text.c_str());
        if (!headless)
            MessageBox(0, text.c_str(), name, MB_OK | MB_ICONSTOP);
    });
    // On false the reason has already been shown and there is no window to destroy, so only the
    // claim is given back.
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
    // The server is let go before the outside source ends, because its thread posts changes until
    // then.
    StopCompanion();
    platform::host::EndOutsideSource();
    platform::ReleaseSingleInstance();
    // GetMessage returned 0 on WM_QUIT, so message still holds the exit code given to
    // PostQuitMessage.
    return static_cast<int>(message.wParam);
}

} // namespace companion
