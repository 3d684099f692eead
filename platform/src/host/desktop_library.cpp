// Loading the desktop library from beside this one, and the calls that go through it.
#include "host/desktop_library.h"

#include "bus/bus.h"
#include "host/beside.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::host {

namespace {

std::once_flag g_load_once;
std::atomic<DesktopLibrary const*> g_library{nullptr};
std::string g_load_error;

void load()
{
    g_library.store(static_cast<DesktopLibrary const*>(
        LoadBesidePlatform(kDesktopLibraryFile, kDesktopLibraryEntry, "the desktop library", &g_load_error)));
}

} // namespace

DesktopLibrary const* LoadDesktopLibrary(std::string* error)
{
    std::call_once(g_load_once, load);
    DesktopLibrary const* library = g_library.load();
    if (!library && error)
        *error = g_load_error;
    return library;
}

DesktopLibrary const* LoadedDesktopLibrary() { return g_library.load(); }

} // namespace platform::host

namespace platform::wave {

std::unique_ptr<AudioBackend> make_sdl_backend()
{
    std::string why;
    if (auto const* library = host::LoadDesktopLibrary(&why))
        return library->make_audio_backend();
    static std::once_flag said;
    std::call_once(said, [&] { std::fprintf(stderr, "velmora: no sound can be played or recorded: %s\n", why.c_str()); });
    return nullptr;
}

} // namespace platform::wave

namespace platform::desktop {

// Without the desktop library no desktop host has started: no window of another program
// can be found, as under the headless host.
ForeignWindow ForeignPasteTarget(POINT screen_point, ForeignTarget* target)
{
    if (auto const* library = host::LoadedDesktopLibrary())
        return library->foreign_paste_target(screen_point, target);
    return ForeignWindow::None;
}

void PasteIntoForeignWindow(ForeignTarget const& target, std::function<void(bool)> done)
{
    if (auto const* library = host::LoadedDesktopLibrary()) {
        library->paste_into_foreign_window(target, std::move(done));
        return;
    }
    if (done)
        platform::bus::Defer([done] { done(false); });
}

} // namespace platform::desktop
