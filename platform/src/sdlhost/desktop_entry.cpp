// The desktop library's one entry: the table of what it offers the platform.
#include "host/desktop_library.h"
#include "sdlhost/desktop_peers.h"
#include "sdlhost/sdl_host.h"

namespace {

std::unique_ptr<platform::host::Host> start_host(std::string* error)
{
    return platform::host::sdl::DesktopHost::start(error);
}

constexpr platform::host::DesktopLibrary kLibrary{
    start_host,
    platform::wave::make_desktop_audio_backend,
    platform::host::sdl::peers::ForeignPasteTarget,
    platform::host::sdl::peers::PasteIntoForeignWindow,
};

} // namespace

extern "C" __attribute__((visibility("default"))) void const* velmora_desktop_library() { return &kLibrary; }
