// One instance per session through a well-known bus name. The holder serves
// /org/velmora/Instance with the single method Activate(), whose handler only defers the
// program's own reaction to the message loop; nothing the caller sends is read.
#include "platform/single_instance.h"

#include "bus/bus.h"

#include <chrono>
#include <memory>

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr char const* kPath = "/org/velmora/Instance";
constexpr char const* kInterface = "org.velmora.Instance";
constexpr auto kActivateTimeout = 2s;

struct Claim {
    std::string name;
    std::unique_ptr<sdbus::IObject> object;
    std::function<void()> activate;
};

Claim& claim()
{
    static Claim c;
    return c;
}

bool ask_holder_forward(sdbus::IConnection& bus, std::string const& name)
{
    try {
        auto proxy = sdbus::createProxy(bus, name, kPath);
        proxy->callMethod("Activate").onInterface(kInterface).withTimeout(kActivateTimeout);
        return true;
    } catch (sdbus::Error const&) {
        return false;
    }
}

} // namespace

InstanceClaim ClaimSingleInstance(std::string const& name, std::function<void()> activate)
{
    sdbus::IConnection* bus = platform::bus::Session();
    if (!bus)
        return InstanceClaim::NoBus;
    Claim& c = claim();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            bus->requestName(name);
        } catch (sdbus::Error const&) {
            // Taken: the holder comes forward, unless it went in the meantime; then the
            // name is free for a second try.
            if (ask_holder_forward(*bus, name))
                return InstanceClaim::Running;
            continue;
        }
        c.name = name;
        c.activate = std::move(activate);
        try {
            c.object = sdbus::createObject(*bus, kPath);
            c.object->registerMethod(kInterface, "Activate", "", "", [](sdbus::MethodCall call) {
                platform::bus::Defer([call]() mutable {
                    platform::bus::Answer(call, [](sdbus::MethodCall& answered) {
                        if (claim().activate)
                            claim().activate();
                        answered.createReply().send();
                    });
                });
            });
            c.object->finishRegistration();
        } catch (sdbus::Error const&) {
            c.object.reset();
        }
        return InstanceClaim::First;
    }
    return InstanceClaim::First;
}

void ReleaseSingleInstance()
{
    Claim& c = claim();
    c.object.reset();
    c.activate = nullptr;
    if (c.name.empty())
        return;
    if (sdbus::IConnection* bus = platform::bus::Session()) {
        try {
            bus->releaseName(c.name);
        } catch (sdbus::Error const&) {
        }
    }
    c.name.clear();
}

} // namespace platform
