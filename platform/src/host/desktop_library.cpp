// Loading the desktop library from beside this one, and the calls that go through it.
#include "host/desktop_library.h"

#include "bus/bus.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::host {

namespace {

std::once_flag g_load_once;
std::atomic<DesktopLibrary const*> g_library{nullptr};
std::string g_load_error;

// The folder of the file this library was loaded from, with its final slash.
std::string own_folder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadDesktopLibrary), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto const slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

void load()
{
    std::string const folder = own_folder();
    if (folder.empty()) {
        g_load_error = std::string("the desktop library ") + kDesktopLibraryFile +
                       " cannot be found: the platform library's own folder is unknown";
        return;
    }
    std::string const path = folder + kDesktopLibraryFile;
    // Kept for the rest of the process: SDL2 and the audio system start threads of their own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        char const* why = dlerror();
        g_load_error = "the desktop library cannot be loaded (" + std::string(why ? why : path) + ")";
        return;
    }
    auto const entry = reinterpret_cast<DesktopLibraryEntry>(dlsym(handle, kDesktopLibraryEntry));
    DesktopLibrary const* library = entry ? entry() : nullptr;
    if (!library) {
        g_load_error = "the desktop library " + path + " has no entry " + kDesktopLibraryEntry;
        return;
    }
    g_library.store(library);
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
