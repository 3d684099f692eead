/*
 * Lets a test program drive another program over the session bus, and holds both ends of that
 * link. In the driven program, StartRemoteControl registers an object whose methods list windows,
 * post messages, feed input and answer named queries; each handler is wrapped by served, which
 * checks the sender and defers the work. In the driving program, RemoteProgram sends the matching
 * calls through remote_call and waits for each reply. The two ends share the path, the interface,
 * the entry layout and a bus name built from the process id, so a signature changed on one side
 * must change on the other.
 */
#include "platform/remote_control.h"

#include "bus/bus.h"
#include "platform/menu.h"
#include "platform/user.h"
#include "wm/wm_internal.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace platform::test {
namespace {

constexpr char const* kPath = "/org/velmora/test";
constexpr char const* kInterface = "org.velmora.Test";
// In microseconds, so a call waits five seconds at most for its reply.
constexpr std::uint64_t kTimeoutUs = 5'000'000;

using WindowEntry = sdbus::Struct<std::uint32_t, std::string, std::string, bool, bool>;

// The one bus connection whose calls are served; set before any method is registered.
std::string g_controller;
// Keeps the object registered, and being set marks the remote control as started.
std::unique_ptr<sdbus::IObject> g_object;

std::map<std::string, std::function<std::string()>>& queries()
{
    // Made on first use, so a query can be set before StartRemoteControl runs, or even while other
    // globals are being built.
    static std::map<std::string, std::function<std::string()>> table;
    return table;
}

WindowEntry describe(HWND handle)
{
    // Both buffers start zeroed, so a call that writes nothing leaves an empty string.
    char name[128] = {};
    GetClassName(handle, name, sizeof name);
    char text[512] = {};
    GetWindowText(handle, text, sizeof text);
    return WindowEntry{handle, name, text, IsWindowVisible(handle) != FALSE, IsWindowEnabled(handle) != FALSE};
}

// Checks the caller and answers from the message loop.
sdbus::method_callback served(std::function<void(sdbus::MethodCall&)> work)
{
    return [work = std::move(work)](sdbus::MethodCall call) {
        // A stranger is refused at once, and nothing is queued for it.
        if (platform::bus::SenderOf(call) != g_controller) {
            call.createErrorReply(sdbus::Error("org.velmora.Test.Error.AccessDenied", "not the controller")).send();
            return;
        }
        // The call and the work are captured by copy, because this handler has returned by the
        // time they run.
        platform::bus::Defer([work, call]() mutable { platform::bus::Answer(call, work); });
    };
}

} // namespace

void StartRemoteControl()
{
    char const* controller = std::getenv("VELMORA_TEST_CONTROL");
    // Messages carry the sender's unique name, which begins with ":", so any other kind of name
    // could never match in served. Without the variable, or once started, this does nothing.
    if (!controller || *controller != ':' || g_object)
        return;
    auto* bus = platform::bus::Session();
    if (!bus)
        return;
    g_controller = controller;
    try {
        g_object = sdbus::createObject(*bus, kPath);
        // The reply signature spells out WindowEntry: u for the handle, two strings for class and
        // text, two booleans for visible and enabled.
        g_object->registerMethod(kInterface, "Windows", "", "a(ussbb)", served([](sdbus::MethodCall& call) {
            std::vector<WindowEntry> list;
            // Lists windows that are not children; empty slots and windows being destroyed are
            // left out.
            for (auto const& [handle, w] : platform::wm::detail::state().windows)
                if (w && !(w->style & WS_CHILD) && !w->destroying)
                    list.push_back(describe(handle));
            auto reply = call.createReply();
            reply << list;
            reply.send();
        }));
        g_object->registerMethod(kInterface, "Children", "u", "a(ussbb)", served([](sdbus::MethodCall& call) {
            std::uint32_t window = 0;
            call >> window;
            std::vector<WindowEntry> list;
            auto& windows = platform::wm::detail::state().windows;
            // An unknown handle gives an empty list, not an error.
            if (auto it = windows.find(static_cast<HWND>(window)); it != windows.end())
                for (HWND child : it->second->children)
                    list.push_back(describe(child));
            auto reply = call.createReply();
            reply << list;
            reply.send();
        }));
        // t and x carry the parameters as 64 bits, unsigned and signed, so a negative lparam keeps
        // its sign.
        g_object->registerMethod(kInterface, "Post", "uutx", "b", served([](sdbus::MethodCall& call) {
            std::uint32_t window = 0, message = 0;
            std::uint64_t wparam = 0;
            std::int64_t lparam = 0;
            call >> window >> message >> wparam >> lparam;
            bool const posted = PostMessage(static_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                                            static_cast<LPARAM>(lparam)) != FALSE;
            auto reply = call.createReply();
            reply << posted;
            reply.send();
        }));
        g_object->registerMethod(kInterface, "Input", "uuiiiu", "b", served([](sdbus::MethodCall& call) {
            std::uint32_t window = 0, kind = 0, key = 0;
            std::int32_t x = 0, y = 0, button = 0;
            call >> window >> kind >> x >> y >> button >> key;
            using Kind = platform::host::InputEvent::Kind;
            // Checked before the cast to Kind below, so a number beyond Char never becomes an
            // event.
            bool const known = kind <= static_cast<std::uint32_t>(Kind::Char) && button >= 0 && button <= 2;
            POINT point{x, y};
            // Window 0 means that the point is already in screen coordinates; otherwise it is in
            // the window's client area, and a window that cannot convert it makes the call answer
            // false.
            bool const placed = window == 0 || ClientToScreen(static_cast<HWND>(window), &point) != FALSE;
            if (known && placed) {
                // Stamped with this program's own clock, as the sender's time is not part of the
                // call.
                platform::host::PostInput(platform::host::InputEvent{static_cast<Kind>(kind), point, button,
                                                                     static_cast<UINT>(key),
                                                                     platform::host::CurrentHost().now()});
            }
            auto reply = call.createReply();
            // True means that the event was handed over, not that the program has dealt with it.
            reply << (known && placed);
            reply.send();
        }));
        g_object->registerMethod(kInterface, "MenuText", "uu", "s", served([](sdbus::MethodCall& call) {
            std::uint32_t window = 0, id = 0;
            call >> window >> id;
            // Stays empty when the window has no menu.
            char text[256] = {};
            if (HMENU menu = GetMenu(static_cast<HWND>(window)))
                GetMenuString(menu, id, text, sizeof text, MF_BYCOMMAND);
            auto reply = call.createReply();
            reply << std::string(text);
            reply.send();
        }));
        g_object->registerMethod(kInterface, "Query", "s", "s", served([](sdbus::MethodCall& call) {
            std::string name;
            call >> name;
            auto it = queries().find(name);
            auto reply = call.createReply();
            // An unknown name answers with an empty string and no error, which
            // RemoteProgram::present relies on.
            reply << (it == queries().end() ? std::string{} : it->second());
            reply.send();
        }));
        g_object->finishRegistration();
        // The name is asked for only after the object is complete, so a caller that finds the name
        // also finds the methods.
        bus->requestName("org.velmora.TestControl.p" + std::to_string(getpid()));
    } catch (sdbus::Error const&) {
        // Dropping the object clears the started mark, so a later StartRemoteControl can try
        // again.
        g_object.reset();
    }
}

void SetRemoteQuery(std::string const& name, std::function<std::string()> answer)
{
    // A second answer under the same name replaces the first.
    queries()[name] = std::move(answer);
}

// Gives this connection's unique name, the form StartRemoteControl expects in its variable, or an
// empty string without a bus.
std::string SessionBusName()
{
    auto* bus = platform::bus::Session();
    return bus ? bus->getUniqueName() : std::string{};
}

RemoteProgram::RemoteProgram(int pid) : m_name("org.velmora.TestControl.p" + std::to_string(pid)) {}

namespace {

// fill adds the arguments and read takes the results, both inside the try, so a reply of the wrong
// type fails just like a timeout or an error reply. False means that no usable answer came.
template <typename Fill, typename Read>
bool remote_call(std::string const& name, char const* method, Fill fill, Read read)
{
    auto* bus = platform::bus::Session();
    if (!bus)
        return false;
    try {
        auto proxy = sdbus::createProxy(*bus, name, kPath);
        auto call = proxy->createMethodCall(kInterface, method);
        fill(call);
        auto reply = proxy->callMethod(call, kTimeoutUs);
        read(reply);
        platform::bus::Drain();
        return true;
    } catch (sdbus::Error const&) {
        platform::bus::Drain();
        return false;
    }
}

std::vector<RemoteWindow> to_windows(std::vector<WindowEntry> const& list)
{
    std::vector<RemoteWindow> out;
    for (auto const& e : list)
        out.push_back(RemoteWindow{static_cast<HWND>(e.get<0>()), e.get<1>(), e.get<2>(), e.get<3>(), e.get<4>()});
    return out;
}

} // namespace

bool RemoteProgram::present() const
{
    // Any reply proves that the program is there, so its content is not read. A program that
    // refuses this caller sends an error and so counts as absent.
    return remote_call(m_name, "Query", [](sdbus::MethodCall& c) { c << std::string{}; }, [](sdbus::MethodReply&) {});
}

std::vector<RemoteWindow> RemoteProgram::windows() const
{
    std::vector<WindowEntry> list;
    // The result is not checked: after a failed call the list is empty, the same as for a program
    // without windows.
    remote_call(m_name, "Windows", [](sdbus::MethodCall&) {}, [&](sdbus::MethodReply& r) { r >> list; });
    return to_windows(list);
}

std::vector<RemoteWindow> RemoteProgram::children(HWND window) const
{
    std::vector<WindowEntry> list;
    remote_call(m_name, "Children", [&](sdbus::MethodCall& c) { c << static_cast<std::uint32_t>(window); },
                [&](sdbus::MethodReply& r) { r >> list; });
    return to_windows(list);
}

bool RemoteProgram::post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const
{
    // Stays false when the call fails, so false covers both an unreachable program and a refused
    // message.
    bool posted = false;
    remote_call(
        m_name, "Post",
        [&](sdbus::MethodCall& c) {
            // The casts fix the types on the wire; they must match the "uutx" of the registered
            // method, whatever the width of the platform's own types.
            c << static_cast<std::uint32_t>(window) << static_cast<std::uint32_t>(message)
              << static_cast<std::uint64_t>(wParam) << static_cast<std::int64_t>(lParam);
        },
        [&](sdbus::MethodReply& r) { r >> posted; });
    return posted;
}

bool RemoteProgram::input(HWND window, platform::host::InputEvent const& event) const
{
    bool taken = false;
    remote_call(
        m_name, "Input",
        [&](sdbus::MethodCall& c) {
            // The event's time is left out, since the receiver sets its own.
            c << static_cast<std::uint32_t>(window) << static_cast<std::uint32_t>(event.kind)
              << static_cast<std::int32_t>(event.point.x) << static_cast<std::int32_t>(event.point.y)
              << static_cast<std::int32_t>(event.button) << static_cast<std::uint32_t>(event.key);
        },
        [&](sdbus::MethodReply& r) { r >> taken; });
    return taken;
}

bool RemoteProgram::key_down(UINT key) const
{
    // A key has no place on the screen, so window 0 with an empty point avoids a conversion that
    // could fail.
    return input(0, platform::host::InputEvent{platform::host::InputEvent::Kind::KeyDown, {}, 0, key, 0});
}

bool RemoteProgram::key_up(UINT key) const
{
    return input(0, platform::host::InputEvent{platform::host::InputEvent::Kind::KeyUp, {}, 0, key, 0});
}

// The key is released only if the press was taken.
bool RemoteProgram::key(UINT key) const { return key_down(key) && key_up(key); }

bool RemoteProgram::type(std::string const& text) const
{
    for (char c : text) {
        bool shift = false;
        // Sets shift when the character needs it. A character without a key ends the typing, and
        // those before it stay typed.
        UINT const found = platform::wm::detail::key_for_char(c, shift);
        if (!found || (shift && !key_down(VK_SHIFT)))
            return false;
        // Shift goes up even when the key failed, so that later steps are not typed shifted.
        bool const typed = key(found);
        // The release is tested first so that it is sent whether or not the key was typed. A
        // shifted character thus sends four events: Shift down, key down, key up, Shift up.
        if ((shift && !key_up(VK_SHIFT)) || !typed)
            return false;
    }
    return true;
}

std::string RemoteProgram::menu_text(HWND window, UINT id) const
{
    std::string text;
    remote_call(
        m_name, "MenuText",
        [&](sdbus::MethodCall& c) { c << static_cast<std::uint32_t>(window) << static_cast<std::uint32_t>(id); },
        [&](sdbus::MethodReply& r) { r >> text; });
    return text;
}

std::string RemoteProgram::query(std::string const& name) const
{
    // An empty answer can mean a failed call, an unknown name or a query that returned nothing.
    std::string answer;
    remote_call(m_name, "Query", [&](sdbus::MethodCall& c) { c << name; }, [&](sdbus::MethodReply& r) { r >> answer; });
    return answer;
}

} // namespace platform::test
