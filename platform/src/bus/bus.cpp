#include "bus/bus.h"

#include "platform/host.h"
#include "platform/memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace platform::bus {
namespace {

struct State {
    std::unique_ptr<sdbus::IConnection> connection;
    int watch = 0;
    bool tried = false;
    bool draining = false;
    bool broken = false;
    std::vector<std::function<void()>> disconnect_listeners;
};

// Kept to the very end of the program: objects and proxies held in other statics are
// destroyed at exit and still need their connection then.
State& state()
{
    static State* s = new State;
    return *s;
}

std::deque<std::function<void()>>& deferred()
{
    static std::deque<std::function<void()>> work;
    return work;
}

void run_deferred()
{
    // Work deferred while this runs waits for the next round, so a loop of work that
    // defers more cannot starve the message loop.
    auto batch = std::move(deferred());
    deferred().clear();
    while (!batch.empty()) {
        auto work = std::move(batch.front());
        batch.pop_front();
        work();
    }
}

} // namespace

sdbus::IConnection* Session()
{
    State& s = state();
    if (s.connection || s.tried)
        return s.connection.get();
    s.tried = true;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("XDG_RUNTIME_DIR"))
        return nullptr;
    try {
        s.connection = sdbus::createSessionBusConnection();
    } catch (sdbus::Error const&) {
        return nullptr;
    }
    int const fd = s.connection->getEventLoopPollData().fd;
    s.watch = host::WatchDescriptor(fd, [] { Drain(); });
    return s.connection.get();
}

void Drain()
{
    State& s = state();
    if (!s.connection || s.draining)
        return;
    s.draining = true;
    try {
        while (s.connection->processPendingRequest()) {
        }
    } catch (sdbus::Error const&) {
        // A broken connection: the peers see us gone and nothing more arrives, so the
        // descriptor is no longer waited on.
        if (!s.broken) {
            s.broken = true;
            if (s.watch)
                host::UnwatchDescriptor(s.watch);
            s.watch = 0;
            for (auto const& listener : s.disconnect_listeners)
                Defer(listener);
        }
    }
    s.draining = false;
}

void Defer(std::function<void()> work)
{
    deferred().push_back(std::move(work));
    // Scheduled every time: a reset of the window manager may drop an earlier callback
    // while work is still waiting, and a run with nothing to do costs nothing.
    host::ScheduleCallback(0, [] { run_deferred(); });
}

void OnDisconnect(std::function<void()> listener) { state().disconnect_listeners.push_back(std::move(listener)); }

void Disconnect()
{
    State& s = state();
    if (s.watch)
        host::UnwatchDescriptor(s.watch);
    s.watch = 0;
    s.connection.reset();
    s.tried = false;
    s.broken = false;
}

std::string SenderOf(sdbus::Message const& message)
{
    try {
        return message.getSender();
    } catch (sdbus::Error const&) {
        return {};
    }
}

void Answer(sdbus::MethodCall& call, std::function<void(sdbus::MethodCall&)> const& work)
{
    try {
        work(call);
    } catch (sdbus::Error const& error) {
        try {
            call.createErrorReply(error).send();
        } catch (sdbus::Error const&) {
        }
    }
}

sdbus::UnixFd MemoryFile(void const* data, std::uint64_t size)
{
    int const fd = memfd_create("velmora-data", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        throw sdbus::Error("org.velmora.Error.Memory", std::strerror(errno));
    sdbus::UnixFd owned(fd, sdbus::adopt_fd);
    auto const* p = static_cast<std::uint8_t const*>(data);
    std::uint64_t left = size;
    while (left > 0) {
        ssize_t const n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw sdbus::Error("org.velmora.Error.Memory", "cannot fill a memory file");
        p += n;
        left -= static_cast<std::uint64_t>(n);
    }
    // The receiver reads what was sent, and nobody can change it meanwhile.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return owned;
}

namespace {

// Whether `size` bytes of a peer's memory file may be taken, before anything is
// allocated for them: the file holds that many, and they fit both a block and the free
// memory the program counts with everywhere else. A peer's file may claim gigabytes that
// it does not hold in memory itself (a sparse file).
bool may_take(sdbus::UnixFd const& fd, std::uint64_t size)
{
    struct stat info {};
    if (!fd.isValid() || size > std::numeric_limits<std::int32_t>::max() || size > FreeMemoryBytes())
        return false;
    return fstat(fd.get(), &info) == 0 && info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) >= size;
}

// Copies `size` bytes from the start of the file into `out`; false when it holds fewer.
bool read_file(int fd, std::uint64_t size, std::uint8_t* out)
{
    if (size == 0)
        return true;
    // Read, not mapped: the file's pages are copied without being mapped here one by one.
    std::uint64_t done = 0;
    while (done < size) {
        ssize_t const n = pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

HGLOBAL GlobalFromMemoryFile(sdbus::UnixFd const& fd, std::uint64_t size)
{
    if (!may_take(fd, size))
        return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(size));
    if (!block)
        return 0;
    if (size == 0)
        return block; // an empty block, as it was sent
    auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
    bool const ok = p && read_file(fd.get(), size, p);
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        return 0;
    }
    return block;
}

bool ReadMemoryFile(sdbus::UnixFd const& fd, std::uint64_t size, std::vector<std::uint8_t>& out)
{
    if (!may_take(fd, size))
        return false;
    out.resize(static_cast<std::size_t>(size));
    return read_file(fd.get(), size, out.data());
}

} // namespace platform::bus
