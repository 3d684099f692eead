// Menu commands between the platform programs of one desktop. Each program owns the bus
// name "org.velmora.Program.p<pid>" and marks every desktop window it makes with its
// process id (the X property _VELMORA_PROGRAM), so that a program that finds such a
// window under the pointer knows whom to ask. The serving program answers only for its
// own top-level windows, runs the menu search on its own menus, and posts a command only
// when its menu gives that command for the words asked; bus handlers take note and leave
// the work to the message loop.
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
};

State& state()
{
    static State s;
    return s;
}

std::string program_name(unsigned long pid) { return kNamePrefix + std::to_string(pid); }

// The command of the item `item_word` in the popup `menu_word` of `window`'s menu bar.
bool menu_command(HWND window, std::string const& menu_word, std::string const& item_word, UINT* command)
{
    return FindMenuCommand(window, menu_word.c_str(), item_word.c_str(), command) != FALSE;
}

// The top-level window of this program that the desktop window `id` shows, or 0.
HWND own_top_level(std::uint64_t id)
{
    auto const it = state().windows.find(static_cast<unsigned long>(id));
    if (it == state().windows.end() || !IsWindow(it->second) || (GetWindowLong(it->second, GWL_STYLE) & WS_CHILD))
        return 0;
    return it->second;
}

void reply_error(sdbus::MethodCall& call, char const* what)
{
    try {
        call.createErrorReply(sdbus::Error("org.velmora.Program.Error.NoWindow", what)).send();
    } catch (sdbus::Error const&) {
    }
}

// Binds a request to the message loop: the handler only keeps the call.
sdbus::method_callback later(void (*work)(sdbus::MethodCall&))
{
    return [work](sdbus::MethodCall call) {
        platform::bus::Defer([work, call]() mutable { platform::bus::Answer(call, work); });
    };
}

void answer_menu_command(sdbus::MethodCall& call)
{
    std::uint64_t id = 0;
    std::string menu_word, item_word;
    call >> id >> menu_word >> item_word;
    HWND const window = own_top_level(id);
    if (!window) {
        reply_error(call, "no such window of this program");
        return;
    }
    UINT command = 0;
    bool const found = menu_command(window, menu_word, item_word, &command);
    auto reply = call.createReply();
    reply << found << static_cast<std::uint32_t>(command);
    reply.send();
}

void answer_post_command(sdbus::MethodCall& call)
{
    std::uint64_t id = 0;
    std::string menu_word, item_word;
    std::uint32_t wanted = 0;
    call >> id >> menu_word >> item_word >> wanted;
    HWND const window = own_top_level(id);
    UINT command = 0;
    // Only what the menu offers under these words may be sent, never any command at all.
    bool const ok = window && menu_command(window, menu_word, item_word, &command) && command == wanted;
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
        s.object->registerMethod(kInterface, "MenuCommand", "tss", "bu", later(answer_menu_command));
        s.object->registerMethod(kInterface, "PostCommand", "tssu", "b", later(answer_post_command));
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

enum class Found { Nothing, Window, Program };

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

} // namespace platform::host::sdl::peers

namespace platform::desktop {

using platform::host::sdl::peers::Found;
using platform::host::sdl::peers::state;

ForeignWindow ForeignMenuCommand(POINT screen_point, char const* menu_word, char const* item_word, UINT* command,
                                 ForeignTarget* target)
{
    auto& s = state();
    if (!s.started || !s.display || !menu_word || !item_word)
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
    std::string const program = platform::host::sdl::peers::program_name(pid);
    bool found = false;
    std::uint32_t id = 0;
    try {
        auto proxy = sdbus::createProxy(*bus, program, platform::host::sdl::peers::kObjectPath);
        proxy->callMethod("MenuCommand")
            .onInterface(platform::host::sdl::peers::kInterface)
            .withTimeout(platform::host::sdl::peers::kCallTimeout)
            .withArguments(static_cast<std::uint64_t>(window), std::string(menu_word), std::string(item_word))
            .storeResultsTo(found, id);
    } catch (sdbus::Error const&) {
        return ForeignWindow::Other;
    }
    if (!found)
        return ForeignWindow::Other;
    if (command)
        *command = id;
    if (target)
        *target = ForeignTarget{program, static_cast<std::uint64_t>(window)};
    return ForeignWindow::Command;
}

bool PostForeignCommand(ForeignTarget const& target, char const* menu_word, char const* item_word, UINT command)
{
    auto* bus = platform::bus::Session();
    if (!bus || !state().started || target.program.empty() || !menu_word || !item_word)
        return false;
    bool posted = false;
    try {
        auto proxy = sdbus::createProxy(*bus, target.program, platform::host::sdl::peers::kObjectPath);
        proxy->callMethod("PostCommand")
            .onInterface(platform::host::sdl::peers::kInterface)
            .withTimeout(platform::host::sdl::peers::kCallTimeout)
            .withArguments(target.window, std::string(menu_word), std::string(item_word),
                           static_cast<std::uint32_t>(command))
            .storeResultsTo(posted);
    } catch (sdbus::Error const&) {
        return false;
    }
    return posted;
}

} // namespace platform::desktop
