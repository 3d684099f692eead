#pragma once
// The desktop library (libvelmora-desktop.so): the desktop host and the desktop's audio,
// with SDL2 and Xlib beneath them. It lies beside this library and is loaded the first
// time a program starts the desktop host or opens a device of the desktop's audio, so a
// program that does neither (the command-line tool) never loads SDL2, X11 or the audio
// system's libraries. It runs on this library's one state: its own code holds no state
// of the window manager, the clipboard or the wave devices.

#include "platform/desktop.h"
#include "platform/host.h"
#include "wave/audio_backend.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::host {

// What the desktop library offers, one entry per service.
struct DesktopLibrary {
    // The desktop host, started and installed; nullptr with the reason in `error`.
    std::unique_ptr<Host> (*start_host)(std::string* error);
    // The desktop's audio; nullptr when the audio system cannot start.
    std::unique_ptr<wave::AudioBackend> (*make_audio_backend)();
    desktop::ForeignWindow (*foreign_paste_target)(POINT screen_point, desktop::ForeignTarget* target);
    void (*paste_into_foreign_window)(desktop::ForeignTarget const& target, std::function<void(bool)> done);
};

// The library's file and its one entry, an extern "C" function taking nothing and
// returning the table as a `void const*` (host/beside.h).
inline constexpr char kDesktopLibraryFile[] = "libvelmora-desktop.so";
inline constexpr char kDesktopLibraryEntry[] = "velmora_desktop_library";

// Loads the library on first use, from the folder this library was loaded from (never
// from a path the environment names); nullptr with the reason in `error` when it cannot
// be loaded. Every later call gives the same answer.
DesktopLibrary const* LoadDesktopLibrary(std::string* error);
// The library if it has been loaded, else nullptr; never loads it.
DesktopLibrary const* LoadedDesktopLibrary();

} // namespace platform::host
