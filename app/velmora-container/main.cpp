// velmora-container: a small container that embeds and links sounds, to try the
// program's embedding from the outside. An optional argument names a container file.

#include "container/container.h"
#include "container/module.h"
#include "platform/host.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: velmora-container [file]\n");
        return 2;
    }
    std::string error;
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
    return container::ContainerMain(instance, argc == 2 ? argv[1] : nullptr, SW_SHOWNORMAL);
}
