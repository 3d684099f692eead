// velmora-clipboard: keeps what a program left on the clipboard when it ended, until
// another program takes the clipboard. Started only by the program handing over, with
// "--hand-over 3": its end of the hand-over on descriptor 3. On a desktop it also holds
// the desktop's clipboard; without one it serves the session's platform programs.
#include "app/program_options.h"
#include "platform/clipboard.h"
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char const* kUsage = R"(usage: velmora-clipboard --hand-over 3
       velmora-clipboard --help | --version

The session's clipboard keeper. A Velmora program that ends while it holds the
clipboard starts it and hands the clipboard's contents over on descriptor 3; the
keeper holds them until another program takes the clipboard. It is not started
by hand.
)";

} // namespace

int main(int argc, char** argv)
{
    if (auto const status = app::AnswerInfoOption(argc, argv, "velmora-clipboard", kUsage))
        return *status;
    if (argc != 3 || std::strcmp(argv[1], "--hand-over") != 0 || std::strcmp(argv[2], "3") != 0) {
        std::fprintf(stderr, "velmora-clipboard: started by a program handing over its clipboard, not by hand\n");
        return 2;
    }
    std::unique_ptr<platform::host::Host> host;
    char const* headless = std::getenv("VELMORA_HEADLESS");
    if (!(headless && std::strcmp(headless, "1") == 0) && std::getenv("DISPLAY")) {
        std::string error;
        host = platform::host::StartDesktop(&error);
    }
    if (!host)
        host = std::make_unique<platform::host::HeadlessHost>();
    return platform::RunClipboardKeeper(3);
}
