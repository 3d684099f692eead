// How soon a Play reaches the desktop's audio server (SDL2 into a private PulseAudio
// server with a null sink): from the device's open to the moment the stream takes the
// first samples to send to the server, on a stream opened for this Play (as every Play
// once did) and on the stream an earlier Play left open. The sound is given in a format
// of the benchmark's own whose decoder notes when it is first asked for samples.
// "open_write_ms" is the part spent inside the open and write calls, "played_ms" the time
// until the device reports the first frames played (the server's own buffering added).
// Skipped when no server can be started.

#include "platform/host.h"
#include "platform/wave.h"
#include "platform/wave_codec.h"
#include "pulse_server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr WORD kNotingTag = 0x7E57;
std::atomic<Clock::rep> g_first_pull{0};

// 8-bit samples as they are, noting the time of the first request.
class NotingDecoder final : public WaveDecoder {
public:
    NotingDecoder(const BYTE* data, DWORD bytes) : m_data(data), m_bytes(bytes) {}
    std::size_t total_samples() const override { return m_bytes; }
    std::size_t decode(BYTE* out, std::size_t capacity) override
    {
        Clock::rep expected = 0;
        g_first_pull.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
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

void BM_PlayReachesTheServer(benchmark::State& state)
{
    bool const kept = state.range(0) != 0;
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (!velmora::test::StartPulseServer()) {
        state.SkipWithError("no PulseAudio server could be started");
        return;
    }
    platform::host::HeadlessHost host{320, 200};
    platform::test::SetAudioBackend("sdl");
    RegisterWaveDecoder(kNotingTag, make_noting_decoder);
    constexpr DWORD rate = 44100;
    WAVEFORMATEX const format{kNotingTag, 1, rate, rate, 1, 8, 0};
    std::vector<BYTE> tone(rate / 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<BYTE>(128 + 60 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate));

    double open_write_ms = 0;
    double played_ms = 0;
    for (auto _ : state) {
        if (!kept)
            platform::test::CloseKeptOutput();
        WAVEHDR header;
        header.lpData = tone.data();
        header.dwBufferLength = static_cast<DWORD>(tone.size());
        g_first_pull = 0;
        auto const started = Clock::now();
        HWAVEOUT out = 0;
        if (waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
            state.SkipWithError("the output device cannot be opened");
            break;
        }
        waveOutPrepareHeader(out, &header, sizeof header);
        waveOutWrite(out, &header, sizeof header);
        auto const written = Clock::now();
        MMTIME position;
        do {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            position.wType = TIME_SAMPLES;
            waveOutGetPosition(out, &position, sizeof position);
        } while (position.value == 0 && Clock::now() - started < std::chrono::seconds(2));
        auto const heard = Clock::now();
        waveOutReset(out);
        waveOutUnprepareHeader(out, &header, sizeof header);
        waveOutClose(out);
        Clock::time_point const pulled{Clock::duration{g_first_pull.load()}};
        state.SetIterationTime(std::chrono::duration<double>(pulled - started).count());
        open_write_ms += std::chrono::duration<double, std::milli>(written - started).count();
        played_ms += std::chrono::duration<double, std::milli>(heard - started).count();
    }
    auto const runs = static_cast<double>(state.iterations());
    state.counters["open_write_ms"] = benchmark::Counter(open_write_ms / runs);
    state.counters["played_ms"] = benchmark::Counter(played_ms / runs);
    platform::test::CloseKeptOutput();
    platform::test::SetAudioBackend("");
}
BENCHMARK(BM_PlayReachesTheServer)->ArgName("kept")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
