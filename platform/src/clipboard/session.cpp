// The clipboard between the platform programs of one session, over the session bus. The
// program whose clipboard was emptied last holds the well-known name
// "org.velmora.Clipboard" (taken with replacement allowed both ways, so the newest holder
// always wins) and serves its contents at /org/velmora/Clipboard:
//   Formats() -> (t serial, as formats)         the formats in the order put on
//   GetData(t serial, s format) -> (h fd, t size)  one format's bytes in a sealed memory file
// Formats travel by wire name (registered ones by name, so each program keeps its own
// numbers); the serial changes with the contents, so data is never taken from contents
// other than those listed. A program that loses the name drops its contents. Requests are
// only noted in the bus handlers; the data is rendered and sent from the message loop.
#include "clipboard/clipboard_internal.h"

#include "bus/bus.h"
#include "platform/clipboard.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace platform::clipboard {
namespace {

using namespace std::chrono_literals;

constexpr char const* kName = "org.velmora.Clipboard";
constexpr char const* kPath = "/org/velmora/Clipboard";
constexpr char const* kInterface = "org.velmora.Clipboard";
constexpr char const* kBusName = "org.freedesktop.DBus";
constexpr char const* kBusPath = "/org/freedesktop/DBus";
// Listing is quick; a holder that does not answer by then holds nothing usable. Data may
// need rendering first (a long sound), so it gets longer.
constexpr auto kAskTimeout = 2s;
constexpr auto kDataTimeout = 30s;
// What another program lists is taken within these bounds.
constexpr std::size_t kMaxFormats = 64;
constexpr std::size_t kMaxNameLength = 255;

// RequestName flags and replies.
constexpr std::uint32_t kAllowReplacement = 1;
constexpr std::uint32_t kReplaceExisting = 2;
constexpr std::uint32_t kPrimaryOwner = 1;
constexpr std::uint32_t kAlreadyOwner = 4;

bool same_name(std::string const& a, std::string const& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Messages that came in while a call waited for its reply are taken in from the loop.
void drain_later()
{
    platform::bus::Defer([] { platform::bus::Drain(); });
}

void reply_error(sdbus::MethodCall& call, char const* name, char const* text)
{
    try {
        call.createErrorReply(sdbus::Error(name, text)).send();
    } catch (sdbus::Error const&) {
    }
}

class SessionClipboard final : public Peer {
public:
    explicit SessionClipboard(sdbus::IConnection& bus) : m_bus(bus)
    {
        try {
            m_unique = bus.getUniqueName();
        } catch (sdbus::Error const&) {
        }
    }

    // A connection that was dropped (tests that start a new bus): the objects bound to
    // it must not be destroyed through it any more.
    void abandon()
    {
        (void)m_object.release();
        (void)m_lost.release();
    }

    void took_clipboard(bool) override
    {
        serve();
        try {
            std::uint32_t result = 0;
            daemon()
                ->callMethod("RequestName")
                .onInterface(kBusName)
                .withTimeout(kAskTimeout)
                .withArguments(std::string(kName), kAllowReplacement | kReplaceExisting)
                .storeResultsTo(result);
            m_claimed = result == kPrimaryOwner || result == kAlreadyOwner;
        } catch (sdbus::Error const&) {
            m_claimed = false;
        }
        drain_later();
    }

    void gave_up() override
    {
        if (!m_claimed)
            return;
        m_claimed = false;
        try {
            std::uint32_t result = 0;
            daemon()
                ->callMethod("ReleaseName")
                .onInterface(kBusName)
                .withTimeout(kAskTimeout)
                .withArguments(std::string(kName))
                .storeResultsTo(result);
        } catch (sdbus::Error const&) {
        }
        drain_later();
    }

    bool offers(std::vector<UINT>& formats, std::string& key) override
    {
        m_holder.clear();
        std::string const holder = name_owner();
        // Asking ourselves would wait for a reply only our own loop can give.
        if (holder.empty() || holder == m_unique)
            return false;
        std::uint64_t serial = 0;
        std::vector<std::string> names;
        try {
            auto proxy = sdbus::createProxy(m_bus, holder, kPath);
            proxy->callMethod("Formats")
                .onInterface(kInterface)
                .withTimeout(kAskTimeout)
                .storeResultsTo(serial, names);
        } catch (sdbus::Error const&) {
            drain_later();
            return false;
        }
        drain_later();
        if (names.size() > kMaxFormats)
            names.resize(kMaxFormats);
        for (auto const& name : names) {
            if (!PlausibleWireName(name))
                continue;
            UINT const format = platform::bus::FormatFromWireName(name);
            if (format && std::find(formats.begin(), formats.end(), format) == formats.end())
                formats.push_back(format);
        }
        m_holder = holder;
        m_serial = serial;
        key = holder + "/" + std::to_string(serial);
        return true;
    }

    bool still_holds() override { return m_claimed && !m_unique.empty() && name_owner() == m_unique; }

    HANDLE fetch(UINT format) override
    {
        if (m_holder.empty())
            return 0;
        sdbus::UnixFd fd;
        std::uint64_t size = 0;
        try {
            auto proxy = sdbus::createProxy(m_bus, m_holder, kPath);
            proxy->callMethod("GetData")
                .onInterface(kInterface)
                .withTimeout(kDataTimeout)
                .withArguments(m_serial, platform::bus::FormatWireName(format))
                .storeResultsTo(fd, size);
        } catch (sdbus::Error const&) {
            drain_later();
            return 0;
        }
        drain_later();
        if (!fd.isValid() || size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return 0;
        // Only a sealed memory file: nobody can shrink it under our reading.
        int const seals = fcntl(fd.get(), F_GET_SEALS);
        if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE))
            return 0;
        return platform::bus::DecodeDataFromFile(format, fd, size);
    }

private:
    std::unique_ptr<sdbus::IProxy> daemon() { return sdbus::createProxy(m_bus, kBusName, kBusPath); }

    // The unique name holding the clipboard's name; empty when nobody does.
    std::string name_owner()
    {
        std::string owner;
        try {
            daemon()
                ->callMethod("GetNameOwner")
                .onInterface(kBusName)
                .withTimeout(kAskTimeout)
                .withArguments(std::string(kName))
                .storeResultsTo(owner);
        } catch (sdbus::Error const&) {
            owner.clear();
        }
        drain_later();
        return owner;
    }

    void serve()
    {
        if (m_object)
            return;
        try {
            m_object = sdbus::createObject(m_bus, kPath);
            m_object->registerMethod(kInterface, "Formats", "", "tas", [this](sdbus::MethodCall call) {
                platform::bus::Defer([this, call]() mutable { answer_formats(call); });
            });
            m_object->registerMethod(kInterface, "GetData", "ts", "ht", [this](sdbus::MethodCall call) {
                platform::bus::Defer([this, call]() mutable { answer_data(call); });
            });
            m_object->finishRegistration();
            std::string const rule = std::string("type='signal',sender='") + kBusName + "',path='" + kBusPath +
                "',interface='" + kBusName + "',member='NameLost',arg0='" + kName + "'";
            m_lost = m_bus.addMatch(rule, [this](sdbus::Message&) {
                platform::bus::Defer([this] { name_lost(); });
            });
        } catch (sdbus::Error const&) {
            m_object.reset();
        }
    }

    // The signal may be older than a claim made since: only a name really gone counts.
    void name_lost()
    {
        if (name_owner() == m_unique)
            return;
        m_claimed = false;
        LoseContents(this);
    }

    void answer_formats(sdbus::MethodCall& call)
    {
        if (!HoldsContents()) {
            reply_error(call, "org.velmora.Clipboard.Error.Empty", "this program no longer holds the clipboard");
            return;
        }
        std::vector<std::string> names;
        for (UINT format : LocalFormats())
            names.push_back(platform::bus::FormatWireName(format));
        try {
            auto reply = call.createReply();
            reply << ContentSerial() << names;
            reply.send();
        } catch (sdbus::Error const&) {
        }
    }

    void answer_data(sdbus::MethodCall& call)
    {
        std::uint64_t serial = 0;
        std::string name;
        try {
            call >> serial >> name;
        } catch (sdbus::Error const&) {
            reply_error(call, "org.velmora.Clipboard.Error.Invalid", "malformed request");
            return;
        }
        if (!HoldsContents() || serial != ContentSerial()) {
            reply_error(call, "org.velmora.Clipboard.Error.Changed", "the clipboard has changed");
            return;
        }
        // The name must be one of ours: nothing a peer sends is registered here.
        UINT format = 0;
        if (PlausibleWireName(name))
            for (UINT held : LocalFormats())
                if (same_name(platform::bus::FormatWireName(held), name))
                    format = held;
        HANDLE const data = format ? LocalData(format) : 0;
        // Rendering ran the owner's code: the contents may have changed meanwhile.
        if (!data || serial != ContentSerial()) {
            reply_error(call, "org.velmora.Clipboard.Error.NoData", "the format is not available");
            return;
        }
        sdbus::UnixFd fd;
        std::uint64_t size = 0;
        if (!platform::bus::EncodeDataToFile(format, data, fd, size)) {
            reply_error(call, "org.velmora.Clipboard.Error.NoData", "the data cannot be read");
            return;
        }
        try {
            auto reply = call.createReply();
            reply << fd << size;
            reply.send();
        } catch (sdbus::Error const&) {
        }
    }

    sdbus::IConnection& m_bus;
    std::string m_unique;
    std::unique_ptr<sdbus::IObject> m_object;
    sdbus::Slot m_lost;
    bool m_claimed = false;
    // The holder last listed, and the serial of its contents.
    std::string m_holder;
    std::uint64_t m_serial = 0;
};

} // namespace

bool PlausibleWireName(std::string const& name)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto const u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F;
    });
}

Peer* SessionPeer()
{
    if (char const* local = std::getenv("VELMORA_PRIVATE_CLIPBOARD"); local && std::strcmp(local, "1") == 0)
        return nullptr;
    // The bus's own state comes first, so that it outlives ours.
    sdbus::IConnection* bus = platform::bus::Session();
    static std::unique_ptr<SessionClipboard> peer;
    static sdbus::IConnection* peer_bus = nullptr;
    if (bus != peer_bus) {
        if (peer) {
            peer->abandon();
            // Still referred to by work deferred for it, so kept.
            (void)peer.release();
        }
        peer_bus = bus;
        if (bus)
            peer = std::make_unique<SessionClipboard>(*bus);
    }
    return peer.get();
}

} // namespace platform::clipboard
