// How soon a Play is heard at the desktop's audio server (SDL2 into a private PulseAudio
// server with a null sink), and whether Auto Repeat leaves silence between its passes.
// The null sink's monitor is recorded in pieces of 1.5 ms; a piece is stamped with the
// time it arrived, so "heard_ms" is the time from the Play to the first loud piece at the
// monitor, the monitor's own delay included. The same delay is measured for a stream of
// the server's own client opened and written at once, as paplay does ("reference").
//   - fresh: the Play opens its stream, as the first Play after start-up or after a
//     change of format once did;
//   - ready: the stream was opened ahead (as the program does when a sound is shown);
//   - repeat: passes of 100 ms played one after the other as Auto Repeat plays them;
//     "gap_ms" is the longest silence at the monitor between the first and the last.
// Skipped when no server can be started.

#include "core/document.h"
#include "core/shell_hooks.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/wave.h"
#include "platform/wave_codec.h"
#include "engine_window.h"
#include "pulse_server.h"

#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr std::size_t kPiece = 64; // frames a monitor read takes: 1.45 ms
constexpr int kLoud = 2000;

pa_sample_spec mono16() { return pa_sample_spec{PA_SAMPLE_S16LE, kRate, 1}; }

// Records the null sink's monitor on a thread of its own, every piece stamped.
class Monitor {
public:
    Monitor()
    {
        pa_sample_spec const spec = mono16();
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(kPiece * 2);
        std::string const source = std::string(velmora::test::kNullSink) + ".monitor";
        m_simple = pa_simple_new(nullptr, "play-bench", PA_STREAM_RECORD, source.c_str(), "monitor", &spec, nullptr,
                                 &attr, nullptr);
        if (m_simple)
            m_thread = std::thread([this] { run(); });
    }
    ~Monitor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_simple)
            pa_simple_free(m_simple);
    }
    // Whether the monitor could be recorded: a fresh record stream on the null sink
    // delivers nothing until the sink's first long block has passed (up to 2 s), so this
    // waits for pieces to come at their own pace.
    bool ok()
    {
        auto const until = Clock::now() + std::chrono::seconds(5);
        while (m_simple && Clock::now() < until) {
            {
                std::lock_guard lock{m_mutex};
                if (m_stamps.size() > 100)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void clear()
    {
        std::lock_guard lock{m_mutex};
        m_samples.clear();
        m_stamps.clear();
    }

    // The arrival of the first loud piece after `since`, in ms after it; -1 when none came
    // within `seconds`.
    double heard_after(Clock::time_point since, double seconds)
    {
        auto const until = since + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            {
                std::lock_guard lock{m_mutex};
                for (std::size_t p = 0; p < m_stamps.size(); ++p) {
                    if (m_stamps[p] < since)
                        continue;
                    for (std::size_t i = p * kPiece; i < (p + 1) * kPiece; ++i)
                        if (std::abs(m_samples[i]) > kLoud)
                            return std::chrono::duration<double, std::milli>(m_stamps[p] - since).count();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return -1;
    }

    // The longest run of quiet samples between the first and the last loud one, in ms.
    double longest_gap_ms()
    {
        std::lock_guard lock{m_mutex};
        auto const loud = [](std::int16_t v) { return std::abs(v) > kLoud; };
        auto const first = std::find_if(m_samples.begin(), m_samples.end(), loud);
        auto const last = std::find_if(m_samples.rbegin(), m_samples.rend(), loud).base();
        std::size_t longest = 0;
        std::size_t run = 0;
        for (auto it = first; it < last; ++it) {
            run = loud(*it) ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return 1000.0 * static_cast<double>(longest) / kRate;
    }

private:
    void run()
    {
        std::vector<std::int16_t> piece(kPiece);
        while (!m_stop) {
            int error = 0;
            if (pa_simple_read(m_simple, piece.data(), piece.size() * 2, &error) < 0)
                return;
            auto const now = Clock::now();
            std::lock_guard lock{m_mutex};
            m_samples.insert(m_samples.end(), piece.begin(), piece.end());
            m_stamps.push_back(now);
        }
    }

    pa_simple* m_simple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
    std::vector<Clock::time_point> m_stamps;
};

// A 1 kHz tone at half scale whose samples keep clear of silence: every value is loud.
std::vector<std::int16_t> tone(std::size_t frames)
{
    std::vector<std::int16_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double const s = std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / kRate);
        out[i] = static_cast<std::int16_t>((s >= 0 ? 8000 : -8000) + 8000 * s);
    }
    return out;
}

bool start_server(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (!velmora::test::StartPulseServer()) {
        state.SkipWithError("no PulseAudio server could be started");
        return false;
    }
    return true;
}

// The server started and its sink's monitor recorded, or none, the benchmark skipped
// saying why.
std::unique_ptr<Monitor> start_server_and_monitor(benchmark::State& state)
{
    if (!start_server(state))
        return nullptr;
    auto monitor = std::make_unique<Monitor>();
    if (!monitor->ok()) {
        state.SkipWithError("the monitor cannot be recorded");
        return nullptr;
    }
    return monitor;
}

void pump_messages()
{
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

// A sound in the document and the engine's window on the headless host, played through
// the audio server.
class Player {
public:
    explicit Player(std::size_t frames)
    {
        platform::test::SetAudioBackend("sdl");
        m_window = velmora::test::MakeTestWindow("play-bench", "PlayBench", velmora::test::EngineWindowProc,
                                                 WS_OVERLAPPED | WS_VISIBLE);
        SetEngineWindow(m_window);
        SoundFormat format{};
        format.wFormatTag = TAG_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = kRate;
        format.nAvgBytesPerSec = 2 * kRate;
        format.nBlockAlign = 2;
        format.wBitsPerSample = 16;
        FreeSound();
        SetDocumentFormat(&format, sizeof format);
        AllocSamples(static_cast<LONG>(frames));
        std::vector<std::int16_t> const samples = tone(frames);
        std::memcpy(Doc.Sdata.bytes, samples.data(), frames * 2);
    }
    ~Player()
    {
        bAutoRepeat = false;
        StopCommand();
        FreeSound();
        SetEngineWindow(0);
        DestroyWindow(m_window);
        platform::test::CloseKeptOutput();
        platform::test::SetAudioBackend("");
    }

    // Dispatches messages in real time for `seconds`.
    void run_for(double seconds)
    {
        auto const until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            pump_messages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    platform::host::HeadlessHost m_host{320, 200};
    HWND m_window = 0;
};

// The median and the worst of the times each Play took to be heard.
void report(benchmark::State& state, std::vector<double> heard, char const* name = "heard_ms")
{
    if (heard.empty())
        return;
    std::sort(heard.begin(), heard.end());
    state.counters[name] = benchmark::Counter(heard[heard.size() / 2]);
    state.counters["worst_ms"] = benchmark::Counter(heard.back());
}

void BM_PlayIsHeard(benchmark::State& state)
{
    bool const ready = state.range(0) != 0;
    auto const monitor = start_server_and_monitor(state);
    if (!monitor)
        return;
    Player player(kRate / 5);
    std::vector<double> heard;
    for (auto _ : state) {
        platform::test::CloseKeptOutput();
        if (ready)
            KeepOutputReady();
        player.run_for(0.3); // the time a user takes to click
        monitor->clear();
        auto const started = Clock::now();
        Doc.Scurpos = 0;
        PlayCommand();
        double const ms = monitor->heard_after(started, 3.0);
        state.SetIterationTime(ms / 1000.0);
        heard.push_back(ms);
        StopCommand();
    }
    report(state, heard);
}
BENCHMARK(BM_PlayIsHeard)->ArgName("ready")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The server's own client, opened and written at once.
void BM_PlayIsHeardReference(benchmark::State& state)
{
    auto const monitor = start_server_and_monitor(state);
    if (!monitor)
        return;
    std::vector<std::int16_t> const samples = tone(kRate / 5);
    std::vector<double> heard;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        monitor->clear();
        auto const started = Clock::now();
        pa_sample_spec const spec = mono16();
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(kRate / 100 * 2); // 10 ms
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        pa_simple* out = pa_simple_new(nullptr, "play-bench", PA_STREAM_PLAYBACK, nullptr, "reference", &spec, nullptr,
                                       &attr, nullptr);
        if (!out) {
            state.SkipWithError("no playback stream");
            break;
        }
        pa_simple_write(out, samples.data(), samples.size() * 2, nullptr);
        double const ms = monitor->heard_after(started, 3.0);
        pa_simple_drain(out, nullptr);
        pa_simple_free(out);
        state.SetIterationTime(ms / 1000.0);
        heard.push_back(ms);
    }
    report(state, heard);
}
BENCHMARK(BM_PlayIsHeardReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// With no monitor recorded the null sink idles in long blocks, as a desktop's idle sound
// card does, and a stream is running at the server once the server has taken its first
// samples and asks for more. The sound is given in a format of the benchmark's own whose
// decoder notes the time of each request: "taken_ms" is the time from the open to the
// second request of samples. Fresh stream against one opened ahead; "open_ahead_ms" is
// the longest the open ahead took on the thread that asked for it.
constexpr WORD kNotingTag = 0x7E57;
std::atomic<int> g_pulls{0};
std::atomic<Clock::rep> g_second_pull{0};

// 8-bit samples as they are, noting the time of the second request.
class NotingDecoder final : public WaveDecoder {
public:
    NotingDecoder(const BYTE* data, DWORD bytes) : m_data(data), m_bytes(bytes) {}
    std::size_t total_samples() const override { return m_bytes; }
    std::size_t decode(BYTE* out, std::size_t capacity) override
    {
        if (++g_pulls == 2)
            g_second_pull = Clock::now().time_since_epoch().count();
        std::size_t const n = std::min<std::size_t>(capacity, m_bytes - m_at);
        std::copy_n(m_data + m_at, n, out);
        m_at += n;
        return n;
    }

private:
    const BYTE* m_data;
    std::size_t m_bytes;
    std::size_t m_at = 0;
};

std::unique_ptr<WaveDecoder> make_noting_decoder(const WAVEFORMATEX&, const BYTE* data, DWORD bytes)
{
    return std::make_unique<NotingDecoder>(data, bytes);
}

void BM_PlayIsTakenByAnIdleServer(benchmark::State& state)
{
    bool const ready = state.range(0) != 0;
    if (!start_server(state))
        return;
    platform::host::HeadlessHost host{320, 200};
    platform::test::SetAudioBackend("sdl");
    RegisterWaveDecoder(kNotingTag, make_noting_decoder);
    WAVEFORMATEX const format{kNotingTag, 1, kRate, kRate, 1, 8, 0};
    std::vector<BYTE> samples(kRate / 2, 200);
    std::vector<double> taken;
    std::vector<double> ahead_ms; // the open ahead, on the user-interface thread
    for (auto _ : state) {
        platform::test::CloseKeptOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // the sink goes idle
        if (ready) {
            auto const asked = Clock::now();
            waveOutKeepReady(&format);
            ahead_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
        }
        WAVEHDR header;
        header.lpData = samples.data();
        header.dwBufferLength = static_cast<DWORD>(samples.size());
        g_pulls = 0;
        auto const started = Clock::now();
        HWAVEOUT out = 0;
        if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
            state.SkipWithError("the output device cannot be opened");
            break;
        }
        waveOutPrepareHeader(out, &header, sizeof header);
        waveOutWrite(out, &header, sizeof header);
        while (g_pulls.load() < 2 && Clock::now() - started < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        waveOutReset(out);
        waveOutUnprepareHeader(out, &header, sizeof header);
        waveOutClose(out);
        Clock::time_point const second{Clock::duration{g_second_pull.load()}};
        double const ms = std::chrono::duration<double, std::milli>(second - started).count();
        state.SetIterationTime(ms / 1000.0);
        taken.push_back(ms);
    }
    report(state, taken, "taken_ms");
    if (!ahead_ms.empty())
        state.counters["open_ahead_ms"] = benchmark::Counter(*std::max_element(ahead_ms.begin(), ahead_ms.end()));
    platform::test::CloseKeptOutput();
    platform::test::SetAudioBackend("");
}
BENCHMARK(BM_PlayIsTakenByAnIdleServer)->ArgNames({"ready", "wait_ms"})->Args({0, 0})->Args({1, 300})->Args({1, 2500})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// Ten passes of 100 ms with Auto Repeat on.
void BM_AutoRepeatGap(benchmark::State& state)
{
    auto const monitor = start_server_and_monitor(state);
    if (!monitor)
        return;
    Player player(kRate / 10);
    double gap = 0;
    for (auto _ : state) {
        KeepOutputReady();
        player.run_for(0.3);
        Doc.Scurpos = 0;
        bAutoRepeat = true;
        PlayCommand();
        player.run_for(0.2); // the tone reaches the monitor
        monitor->clear();
        player.run_for(1.0);
        bAutoRepeat = false;
        StopCommand();
        double const ms = monitor->longest_gap_ms();
        state.SetIterationTime(ms / 1000.0);
        gap = std::max(gap, ms);
    }
    state.counters["gap_ms"] = benchmark::Counter(gap);
}
BENCHMARK(BM_AutoRepeatGap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
