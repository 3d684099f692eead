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
constexpr std::uint64_t kTimeoutUs = 5'000'000;

using WindowEntry = sdbus::Struct<std::uint32_t, std::string, std::string, bool, bool>;

std::string g_controller;
std::unique_ptr<sdbus::IObject> g_object;

std::map<std::string, std::function<std::string()>>& queries()
{
    static std::map<std::string, std::function<std::string()>> table;
    return table;
}

WindowEntry describe(HWND handle)
{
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
        if (platform::bus::SenderOf(call) != g_controller) {
            call.createErrorReply(sdbus::Error("org.velmora.Test.Error.AccessDenied", "not the controller")).send();
            return;
        }
        platform::bus::Defer([work, call]() mutable { platform::bus::Answer(call, work); });
    };
}

} // namespace

void StartRemoteControl()
{
    char const* controller = std::getenv("VELMORA_TEST_CONTROL");
    if (!controller || *controller != ':' || g_object)
        return;
    auto* bus = platform::bus::Session();
    if (!bus)
        return;
    g_controller = controller;
    try {
        g_object = sdbus::createObject(*bus, kPath);
        g_object->registerMethod(kInterface, "Windows", "", "a(ussbb)", served([](sdbus::MethodCall& call) {
            std::vector<WindowEntry> list;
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
            if (auto it = windows.find(static_cast<HWND>(window)); it != windows.end())
                for (HWND child : it->second->children)
                    list.push_back(describe(child));
            auto reply = call.createReply();
            reply << list;
            reply.send();
        }));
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
        g_object->registerMethod(kInterface, "MenuText", "uu", "s", served([](sdbus::MethodCall& call) {
            std::uint32_t window = 0, id = 0;
            call >> window >> id;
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
            reply << (it == queries().end() ? std::string{} : it->second());
            reply.send();
        }));
        g_object->finishRegistration();
        bus->requestName("org.velmora.TestControl.p" + std::to_string(getpid()));
    } catch (sdbus::Error const&) {
        g_object.reset();
    }
}

void SetRemoteQuery(std::string const& name, std::function<std::string()> answer)
{
    queries()[name] = std::move(answer);
}

std::string SessionBusName()
{
    auto* bus = platform::bus::Session();
    return bus ? bus->getUniqueName() : std::string{};
}

RemoteProgram::RemoteProgram(int pid) : m_name("org.velmora.TestControl.p" + std::to_string(pid)) {}

namespace {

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
    return remote_call(m_name, "Query", [](sdbus::MethodCall& c) { c << std::string{}; }, [](sdbus::MethodReply&) {});
}

std::vector<RemoteWindow> RemoteProgram::windows() const
{
    std::vector<WindowEntry> list;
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
    bool posted = false;
    remote_call(
        m_name, "Post",
        [&](sdbus::MethodCall& c) {
            c << static_cast<std::uint32_t>(window) << static_cast<std::uint32_t>(message)
              << static_cast<std::uint64_t>(wParam) << static_cast<std::int64_t>(lParam);
        },
        [&](sdbus::MethodReply& r) { r >> posted; });
    return posted;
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
    std::string answer;
    remote_call(m_name, "Query", [&](sdbus::MethodCall& c) { c << name; }, [&](sdbus::MethodReply& r) { r >> answer; });
    return answer;
}

} // namespace platform::test
