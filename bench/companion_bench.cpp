// The companion programs' audio server layer against a private PulseAudio server with a
// null sink: how long a volume set by another client takes to show in the snapshot (the
// volume control should follow changes made elsewhere within 100 ms), and how many peak
// readings a meter delivers each second (the recording control wants at least 20).
// Skipped when no server can be started.

#include "companion/audio_server.h"
#include "pulse_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace companion;
using Clock = std::chrono::steady_clock;

// A server whose changes can be waited for from this thread.
class Watched {
public:
    explicit Watched(Options options) : m_server(std::move(options), &Watched::changed, this) {}

    bool connect() { return m_server.connect(5000, nullptr); }
    AudioServer& server() { return m_server; }

    // Waits until `ready(snapshot)` holds; false after `limit`.
    template <typename Ready> bool wait(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto const end = Clock::now() + limit;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_server.acknowledge();
            if (ready(m_server.snapshot()))
                return true;
            if (m_cv.wait_until(lock, end) == std::cv_status::timeout && Clock::now() >= end)
                return ready(m_server.snapshot());
        }
    }

private:
    static void changed(void* self)
    {
        auto* w = static_cast<Watched*>(self);
        std::lock_guard lock(w->m_mutex);
        w->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    AudioServer m_server;
};

Node const* default_output(Snapshot const& s)
{
    for (Node const& n : s.nodes)
        if (n.key.kind == NodeKind::Output && n.is_default)
            return &n;
    return nullptr;
}

void BM_FollowsAVolumeSetElsewhere(benchmark::State& state)
{
    if (!velmora::test::StartPulseServer()) {
        state.SkipWithError("no PulseAudio server could be started");
        return;
    }
    Options options;
    options.application_name = "bench-watcher";
    Watched watcher(options);
    options.application_name = "bench-other-mixer";
    Watched other(options);
    if (!watcher.connect() || !other.connect() ||
        !watcher.wait([](Snapshot const& s) { return default_output(s) != nullptr; }) ||
        !other.wait([](Snapshot const& s) { return default_output(s) != nullptr; })) {
        state.SkipWithError("the server did not list its output");
        return;
    }
    NodeKey const key = default_output(other.server().snapshot())->key;
    std::size_t const channels = default_output(other.server().snapshot())->volumes.size();
    std::uint32_t level = kNormalVolume / 2;
    double worst_ms = 0;
    for (auto _ : state) {
        level = level == kNormalVolume / 2 ? kNormalVolume / 3 : kNormalVolume / 2;
        auto const start = Clock::now();
        other.server().set_volume(key, std::vector<std::uint32_t>(channels, level));
        bool const seen = watcher.wait([&](Snapshot const& s) {
            Node const* n = default_output(s);
            return n && !n->volumes.empty() && n->volumes[0] == level;
        });
        double const ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!seen) {
            state.SkipWithError("the change never showed");
            return;
        }
        worst_ms = std::max(worst_ms, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst_ms;
}
BENCHMARK(BM_FollowsAVolumeSetElsewhere)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PeakReadingsASecond(benchmark::State& state)
{
    if (!velmora::test::StartPulseServer()) {
        state.SkipWithError("no PulseAudio server could be started");
        return;
    }
    Options options;
    options.application_name = "bench-meter";
    options.meter_inputs = true;
    Watched meter(options);
    if (!meter.connect()) {
        state.SkipWithError("no connection");
        return;
    }
    // Every input is metered: the null sink's monitor is the only one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        std::uint64_t const before = meter.server().peak_readings();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["readings_per_s"] = static_cast<double>(meter.server().peak_readings() - before);
    }
}
BENCHMARK(BM_PeakReadingsASecond)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
