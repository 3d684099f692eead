// Pastes between the platform programs of one desktop. Each program owns the bus name
// "org.velmora.Program.p<pid>" and marks every desktop window it makes with its process id
// (the X property _VELMORA_PROGRAM), so that a program that finds such a window under the
// pointer knows whom to ask. A program offers two things only, both about the desktop
// point a picture was dropped on:
//   CanPaste(i x, i y) -> b   whether its own top-level window that the desktop shows at
//                              the point has an Edit menu with a Paste item
//   Paste(i x, i y) -> b      pastes the clipboard there: posts that window's own Paste
//                              command, when the item is enabled
// The caller names no window, menu or command: the serving program looks at the desktop
// itself, answers only for its own windows and runs only its own Paste. Bus handlers take
// note and leave the work to the message loop.
#include "sdlhost/desktop_peers.h"

#include "bus/bus.h"
#include "platform/desktop.h"
#include "platform/menu.h"
#include "platform/user.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

// The window system's headers come last: they define macros (None, Bool, Status) that
// would change the names of everything included after them. ForeignWindow::None needs
// the name; the window system's null id is written 0 here.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#undef None

namespace platform::host::sdl::peers {
namespace {

constexpr char const* kObjectPath = "/org/velmora/Program";
constexpr char const* kInterface = "org.velmora.Program";
constexpr char const* kNamePrefix = "org.velmora.Program.p";
constexpr char const* kWindowProperty = "_VELMORA_PROGRAM";
// A program that does not answer within this time is taken to have no such command.
constexpr auto kCallTimeout = std::chrono::milliseconds(1000);
// A paste may first have the other program ask this one for the clipboard's formats.
constexpr auto kPasteTimeout = std::chrono::milliseconds(5000);
// Window managers put a frame or two around a client window; nothing nests deeper.
constexpr int kMaxDepth = 8;

struct State {
    bool started = false;
    int scale = 1;
    SDL_Rect desktop{};
    Display* display = nullptr;
    ::Window root = 0;
    Atom property = 0;
    std::map<unsigned long, HWND> windows; // desktop window id -> top-level window
    std::map<SDL_Window*, unsigned long> ids;
    std::string name; // the well-known bus name, when it is ours
    std::unique_ptr<sdbus::IObject> object;
    std::unique_ptr<sdbus::IProxy> pending_paste; // the paste asked of another program last
};

State& state()
{
    static State s;
    return s;
}

std::string program_name(unsigned long pid) { return kNamePrefix + std::to_string(pid); }

// The top-level window of this program that the desktop window `id` shows, or 0.
HWND own_top_level(std::uint64_t id)
{
    auto const it = state().windows.find(static_cast<unsigned long>(id));
    if (it == state().windows.end() || !IsWindow(it->second) || (GetWindowLong(it->second, GWL_STYLE) & WS_CHILD))
        return 0;
    return it->second;
}

// Binds a request to the message loop: the handler only keeps the call.
sdbus::method_callback later(void (*work)(sdbus::MethodCall&))
{
    return [work](sdbus::MethodCall call) {
        platform::bus::Defer([work, call]() mutable { platform::bus::Answer(call, work); });
    };
}

enum class Found { Nothing, Window, Program };
Found window_at(int x, int y, ::Window* found, unsigned long* pid);

// This program's top-level window that the desktop shows at (x, y), or 0.
HWND own_window_at(std::int32_t x, std::int32_t y)
{
    State& s = state();
    ::Window window = 0;
    unsigned long pid = 0;
    if (!s.display || window_at(x, y, &window, &pid) != Found::Program || pid != static_cast<unsigned long>(getpid()))
        return 0;
    return own_top_level(window);
}

constexpr char const* kEditMenu = "&Edit";
constexpr char const* kPasteItem = "&Paste";

void answer_can_paste(sdbus::MethodCall& call)
{
    std::int32_t x = 0, y = 0;
    call >> x >> y;
    HWND const window = own_window_at(x, y);
    UINT command = 0;
    bool const takes = window && FindMenuCommand(window, kEditMenu, kPasteItem, &command);
    auto reply = call.createReply();
    reply << takes;
    reply.send();
}

void answer_paste(sdbus::MethodCall& call)
{
    std::int32_t x = 0, y = 0;
    call >> x >> y;
    HWND const window = own_window_at(x, y);
    UINT command = 0;
    // Only this window's own Paste, and only when its menu would let the user choose it.
    bool const ok = window && FindEnabledMenuCommand(window, kEditMenu, kPasteItem, &command);
    if (ok) {
        SetFocus(window);
        PostMessage(window, WM_COMMAND, command, 0);
    }
    auto reply = call.createReply();
    reply << ok;
    reply.send();
}

void serve()
{
    State& s = state();
    auto* bus = platform::bus::Session();
    if (!bus)
        return;
    try {
        std::string const name = program_name(static_cast<unsigned long>(getpid()));
        bus->requestName(name);
        s.name = name;
        s.object = sdbus::createObject(*bus, kObjectPath);
        s.object->registerMethod(kInterface, "CanPaste", "ii", "b", later(answer_can_paste));
        s.object->registerMethod(kInterface, "Paste", "ii", "b", later(answer_paste));
        s.object->finishRegistration();
    } catch (sdbus::Error const&) {
        // Another program holds the name, or the bus refuses: this program is simply not
        // reachable from the others.
        s.object.reset();
    }
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// Other programs' windows can go at any moment: while this lives, the errors that
// asking about a window that went brings are ignored (the call then simply fails)
// instead of ending the program.
class IgnoreWindowErrors {
public:
    explicit IgnoreWindowErrors(Display* display) : m_display(display), m_old(XSetErrorHandler(ignore_error)) {}
    ~IgnoreWindowErrors()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_old);
    }
    IgnoreWindowErrors(IgnoreWindowErrors const&) = delete;
    IgnoreWindowErrors& operator=(IgnoreWindowErrors const&) = delete;

private:
    Display* m_display;
    XErrorHandler m_old;
};

// The process id a desktop window carries, when a platform program made it.
bool window_program(::Window window, unsigned long* pid)
{
    State& s = state();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.display, window, s.property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool const ok = data && type == XA_CARDINAL && format == 32 && count == 1;
    if (ok)
        *pid = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return ok;
}

// What the desktop shows at (x, y) of the root window: nothing but the root, another
// window, or a window marked by a platform program (its id and process id). Windows
// are followed from the root down, through the frames of a window manager, to the
// topmost one at the point.
Found window_at(int x, int y, ::Window* found, unsigned long* pid)
{
    State& s = state();
    IgnoreWindowErrors const guard(s.display);
    ::Window window = s.root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        int wx = 0;
        int wy = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(s.display, s.root, window, x, y, &wx, &wy, &child) || child == 0)
            return window == s.root ? Found::Nothing : Found::Window;
        window = child;
        if (window_program(window, pid)) {
            *found = window;
            return Found::Program;
        }
    }
    return Found::Window;
}

} // namespace

void Start(int scale, SDL_Rect desktop)
{
    // The bus's state comes first, so that it outlives ours.
    platform::bus::Session();
    State& s = state();
    s.started = true;
    s.scale = scale;
    s.desktop = desktop;
    serve();
}

void Stop()
{
    State& s = state();
    s.pending_paste.reset();
    s.object.reset();
    if (auto* bus = s.name.empty() ? nullptr : platform::bus::Session()) {
        try {
            bus->releaseName(s.name);
        } catch (sdbus::Error const&) {
        }
    }
    s.name.clear();
    s.windows.clear();
    s.ids.clear();
    s.display = nullptr;
    s.started = false;
}

void WindowMapped(HWND handle, SDL_Window* window)
{
    State& s = state();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s.started || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    if (!s.display) {
        s.display = info.info.x11.display;
        s.root = DefaultRootWindow(s.display);
        s.property = XInternAtom(s.display, kWindowProperty, False);
    }
    unsigned long const id = info.info.x11.window;
    unsigned long const pid = static_cast<unsigned long>(getpid());
    XChangeProperty(s.display, id, s.property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&pid), 1);
    XFlush(s.display);
    s.windows[id] = handle;
    s.ids[window] = id;
}

void WindowUnmapped(SDL_Window* window)
{
    State& s = state();
    auto const it = s.ids.find(window);
    if (it == s.ids.end())
        return;
    s.windows.erase(it->second);
    s.ids.erase(it);
}

bool QueryPointer(int* x, int* y, unsigned* buttons)
{
    State& s = state();
    if (!s.display)
        return false;
    ::Window root = 0;
    ::Window child = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(s.display, s.root, &root, &child, x, y, &wx, &wy, &mask))
        return false;
    *buttons = ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) | ((mask & Button2Mask) ? 4u : 0u);
    return true;
}

SDL_Window* FocusedWindow()
{
    State& s = state();
    if (!s.display)
        return nullptr;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(s.display, &focus, &revert);
    for (auto const& [window, id] : s.ids)
        if (id == focus)
            return window;
    return nullptr;
}

bool ShowWithoutFocus(SDL_Window* window, bool show)
{
    State& s = state();
    auto const it = s.ids.find(window);
    if (!s.display || it == s.ids.end())
        return false;
    if (show)
        XMapRaised(s.display, it->second);
    else
        XUnmapWindow(s.display, it->second);
    XFlush(s.display);
    return true;
}

} // namespace platform::host::sdl::peers

// The calls of platform/desktop.h, which the platform hands on to these while the
// desktop library is loaded.
namespace platform::host::sdl::peers {

using platform::desktop::ForeignTarget;
using platform::desktop::ForeignWindow;

ForeignWindow ForeignPasteTarget(POINT screen_point, ForeignTarget* target)
{
    auto& s = state();
    if (!s.started || !s.display)
        return ForeignWindow::None;
    // The middle of the desktop pixels that show this screen pixel.
    int const x = s.desktop.x + screen_point.x * s.scale + s.scale / 2;
    int const y = s.desktop.y + screen_point.y * s.scale + s.scale / 2;
    ::Window window = 0;
    unsigned long pid = 0;
    switch (platform::host::sdl::peers::window_at(x, y, &window, &pid)) {
    case Found::Nothing: return ForeignWindow::None;
    case Found::Window: return ForeignWindow::Other;
    case Found::Program: break;
    }
    if (pid == static_cast<unsigned long>(getpid()))
        return ForeignWindow::Own;
    auto* bus = platform::bus::Session();
    if (!bus)
        return ForeignWindow::Other;
    ForeignTarget const found{platform::host::sdl::peers::program_name(pid), x, y};
    bool takes = false;
    try {
        auto proxy = sdbus::createProxy(*bus, found.program, platform::host::sdl::peers::kObjectPath);
        proxy->callMethod("CanPaste")
            .onInterface(platform::host::sdl::peers::kInterface)
            .withTimeout(platform::host::sdl::peers::kCallTimeout)
            .withArguments(found.x, found.y)
            .storeResultsTo(takes);
    } catch (sdbus::Error const&) {
        return ForeignWindow::Other;
    }
    if (!takes)
        return ForeignWindow::Other;
    if (target)
        *target = found;
    return ForeignWindow::Paste;
}

void PasteIntoForeignWindow(ForeignTarget const& target, std::function<void(bool)> done)
{
    auto& s = state();
    auto* bus = platform::bus::Session();
    auto finish = [done](bool pasted) {
        if (done)
            platform::bus::Defer([done, pasted] { done(pasted); });
    };
    if (!bus || !s.started || target.program.empty()) {
        finish(false);
        return;
    }
    // Not waited for: the other program reads the clipboard from this one meanwhile. The
    // proxy holds the call until it is answered (a later paste replaces it).
    try {
        auto proxy = sdbus::createProxy(*bus, target.program, platform::host::sdl::peers::kObjectPath);
        proxy->callMethodAsync("Paste")
            .onInterface(platform::host::sdl::peers::kInterface)
            .withTimeout(platform::host::sdl::peers::kPasteTimeout)
            .withArguments(target.x, target.y)
            .uponReplyInvoke([finish](sdbus::Error const* error, bool pasted) { finish(!error && pasted); });
        s.pending_paste = std::move(proxy);
    } catch (sdbus::Error const&) {
        finish(false);
    }
}

} // namespace platform::host::sdl::peers
