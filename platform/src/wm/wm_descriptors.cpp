// Descriptors the message loops wait on. One watcher thread polls every armed descriptor;
// when one becomes readable it disarms it, marks it ready and wakes the host. The loops
// run the ready callbacks on the user-interface thread and arm the descriptor again, so
// the watcher never reads anything and never spins on data the loop has not taken yet.

#include "platform/host.h"
#include "wm_internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::wm::detail {
namespace {

// A watch goes from armed (being polled) to signalled (callback due), then to neither while its
// callback runs, and back to armed. The descriptor stays the caller's and is not closed here.
struct Watch {
    int fd = -1;
    std::function<void()> ready;
    bool armed = true;
    bool signalled = false;
};

// The mutex guards the map, the ids and the stopping flag. any_signalled is atomic so that a
// message loop can test it without taking the lock.
struct Watcher {
    std::mutex mutex;
    std::map<int, Watch> watches;
    int next_id = 1;
    int control = -1; // eventfd: wakes the poll when the set changes
    std::thread thread;
    std::atomic<bool> any_signalled{false};
    bool stopping = false;

    // The thread is told to stop, woken and joined before control is closed, because it polls that
    // descriptor until it ends.
    ~Watcher()
    {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            poke();
            thread.join();
        }
        if (control >= 0)
            close(control);
    }

    // An eventfd adds up what is written, so several pokes before the next read merge into one
    // wake-up.
    void poke() const
    {
        if (control >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(control, &one, sizeof one);
        }
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<int> ids;
        for (;;) {
            // Slot 0 is the control descriptor, with a dummy id, so that fds and ids keep matching
            // indexes.
            fds.assign(1, pollfd{control, POLLIN, 0});
            ids.assign(1, 0);
            {
                // The lock covers building the list but not the poll, which may sleep without
                // limit while other threads change the set.
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                for (auto const& [id, w] : watches) {
                    if (w.armed) {
                        fds.push_back(pollfd{w.fd, POLLIN, 0});
                        ids.push_back(id);
                    }
                }
            }
            // An interrupted poll leads to a fresh list and another try.
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            // The counter must be read back to zero, or the next poll would return at once.
            if (fds[0].revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto n = read(control, &count, sizeof count);
            }
            bool woke = false;
            {
                std::lock_guard lock(mutex);
                for (std::size_t i = 1; i < fds.size(); ++i) {
                    // Errors and hang-ups count too, since poll reports them unasked; the callback
                    // has to cope with them.
                    if (!fds[i].revents)
                        continue;
                    auto it = watches.find(ids[i]);
                    // The watch may have been removed during the poll. Ids count upwards, so a
                    // newer watch is not mistaken for it.
                    if (it == watches.end() || !it->second.armed)
                        continue;
                    it->second.armed = false;
                    it->second.signalled = true;
                    woke = true;
                }
            }
            if (woke) {
                // Set before the host is woken, so that the loop finds the flag when it looks.
                any_signalled = true;
                host::WakeCurrentHost();
            }
        }
    }
};

Watcher& watcher()
{
    static Watcher w;
    return w;
}

// Keeps a callback that runs its own message loop from starting further callbacks inside itself.
bool g_running_ready = false;

} // namespace

void run_ready_descriptors()
{
    Watcher& w = watcher();
    // The guard is tested first, so a nested call leaves any_signalled untouched.
    if (g_running_ready || !w.any_signalled.exchange(false))
        return;
    g_running_ready = true;
    for (;;) {
        int id = 0;
        std::function<void()> ready;
        {
            std::lock_guard lock(w.mutex);
            for (auto& [watch_id, watch] : w.watches) {
                if (watch.signalled) {
                    watch.signalled = false;
                    id = watch_id;
                    // The callback is copied and then run without the lock, so it can remove its
                    // own watch or add others.
                    ready = watch.ready;
                    break;
                }
            }
        }
        // Ids start at 1, so 0 means that nothing is due.
        if (!id)
            break;
        ready();
        {
            std::lock_guard lock(w.mutex);
            // Looked up afresh, since the callback may have removed the watch.
            auto it = w.watches.find(id);
            if (it != w.watches.end())
                it->second.armed = true;
        }
        // The watcher is still polling a list without this descriptor and must rebuild it.
        w.poke();
    }
    g_running_ready = false;
}

} // namespace platform::wm::detail

namespace platform::host {

int WatchDescriptor(int fd, std::function<void()> ready)
{
    using namespace platform::wm::detail;
    Watcher& w = watcher();
    int id;
    {
        std::lock_guard lock(w.mutex);
        // Created before the thread starts, because the thread reads it without the lock.
        if (w.control < 0)
            w.control = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        id = w.next_id++;
        w.watches[id] = Watch{fd, std::move(ready)};
        if (!w.thread.joinable())
            w.thread = std::thread([&w] { w.run(); });
    }
    w.poke();
    BeginOutsideSource();
    return id;
}

void UnwatchDescriptor(int id)
{
    using namespace platform::wm::detail;
    Watcher& w = watcher();
    {
        std::lock_guard lock(w.mutex);
        // An unknown id returns early, so removing a watch twice does not end its outside source
        // twice.
        if (!w.watches.erase(id))
            return;
    }
    w.poke();
    EndOutsideSource();
}

} // namespace platform::host
