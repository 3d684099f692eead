// velmora-container: a small container that embeds and links sounds, to try the
// program's embedding from the outside. An optional argument names a container file.

#include "app/program_options.h"
#include "container/container.h"
#include "container/module.h"
#include "platform/host.h"
#include "platform/resource.h"

#include <cstdio>
#include <string>

namespace {

constexpr char const* kUsage = R"(usage: velmora-container [FILE]
       velmora-container --help | --version

A small container that embeds and links Velmora sounds in a document of its own
(.vcn). FILE is such a document to open.
)";

} // namespace

int main(int argc, char** argv)
{
    // An engaged result is the exit status of an answered option; an empty one lets the start go
    // on. Asking before the host starts lets --help and --version work without a desktop.
    if (auto const status = app::AnswerInfoOption(argc, argv, "velmora-container", kUsage))
        return *status;
    // argc counts the program's own name, so 2 means one FILE and 3 or more is a usage error, exit
    // status 2.
    if (argc > 2) {
        std::fprintf(stderr, "usage: velmora-container [FILE]\n");
        return 2;
    }
    std::string error;
    // main owns the host, so it stays alive until ContainerMain has returned.
    std::unique_ptr<platform::host::Host> host = platform::host::StartDesktopOrHeadless(&error);
    if (!host) {
        std::fprintf(stderr, "velmora-container: %s\n", error.c_str());
        return 1;
    }
    HINSTANCE instance = container::RegisterContainerModule("");
    if (!instance) {
        std::fprintf(stderr, "velmora-container: the program's resources are damaged\n");
        return 1;
    }
    platform::host::SetProgramIcon(LoadIcon(instance, "AppIcon"));
    // Without an argument the file is null, which ContainerMain accepts, and the document stays
    // untitled.
    return container::ContainerMain(instance, argc == 2 ? argv[1] : nullptr, SW_SHOWNORMAL);
}
