// The desktop's audio server through SDL2's audio: one SDL device per stream, in the
// sound's own format (SDL converts for the hardware when it must).

#include "audio_backend.h"

#include "platform/host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::wave {

namespace {

// SDL's audio subsystem, started once for the process.
bool start_audio()
{
    static bool const started = [] {
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        return true;
    }();
    return started;
}

// While a device thread may post, an idle message loop must wait for it rather than
// report that nothing could ever wake it.
class OutsideSource {
public:
    void begin()
    {
        if (!m_open)
            host::BeginOutsideSource();
        m_open = true;
    }
    void end()
    {
        if (m_open)
            host::EndOutsideSource();
        m_open = false;
    }
    ~OutsideSource() { end(); }

private:
    bool m_open = false;
};

// Frames a period of the device holds: about 12 ms, so that a Play on an open stream
// reaches the audio server at once and the end of a buffer is heard soon after.
Uint16 period_frames(int rate)
{
    unsigned frames = 64;
    while (frames * 2 <= static_cast<unsigned>(rate) / 80 && frames < 4096)
        frames *= 2;
    return static_cast<Uint16>(frames);
}

SDL_AudioSpec wanted_spec(const PcmSpec& spec, SDL_AudioCallback callback, void* user)
{
    SDL_AudioSpec wanted{};
    wanted.freq = spec.rate;
    wanted.format = spec.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(spec.channels);
    wanted.samples = period_frames(spec.rate);
    wanted.callback = callback;
    wanted.userdata = user;
    return wanted;
}

class SdlPlayback final : public PlaybackStream {
public:
    SdlPlayback(const PcmSpec& spec, PlaybackSource& source)
        : m_spec(spec)
        , m_source(source)
    {
    }

    ~SdlPlayback() override
    {
        stop();
        if (m_device)
            SDL_CloseAudioDevice(m_device);
    }

    bool open()
    {
        SDL_AudioSpec const wanted = wanted_spec(m_spec, &SdlPlayback::callback, this);
        SDL_AudioSpec obtained{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (m_device == 0)
            return false;
        // Frames that sit in the device's buffer after the callback filled it.
        m_latency_frames = obtained.samples;
        return true;
    }

    // A new pass over the source on the open device: nothing is reopened.
    void start() override
    {
        SDL_LockAudioDevice(m_device);
        m_fed_frames = 0;
        m_stopped = false;
        SDL_UnlockAudioDevice(m_device);
        m_outside.begin();
        SDL_PauseAudioDevice(m_device, 0);
    }

    void stop() override
    {
        if (!m_device || m_stopped.exchange(true))
            return;
        SDL_PauseAudioDevice(m_device, 1);
        SDL_LockAudioDevice(m_device); // waits for a running callback
        SDL_UnlockAudioDevice(m_device);
        m_outside.end();
    }

    std::uint64_t frames_played() override
    {
        std::uint64_t const fed = m_fed_frames.load();
        return fed > m_latency_frames ? fed - m_latency_frames : 0;
    }

    bool alive() override { return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_STOPPED; }

private:
    static void callback(void* user, Uint8* stream, int length)
    {
        static_cast<SdlPlayback*>(user)->fill(stream, static_cast<std::size_t>(length));
    }

    // Each period takes what is queued, buffer after buffer, and silence after the last.
    void fill(Uint8* stream, std::size_t length)
    {
        auto const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        std::uint64_t const fed = m_fed_frames.load();
        std::size_t got = 0;
        if (!m_stopped.load()) {
            while (got < length) {
                std::size_t const n = m_source.pull(stream + got, length - got, fed + got / frame_bytes);
                if (n == 0)
                    break;
                got += n;
            }
        }
        BYTE const silence = m_spec.bits == 8 ? 0x80 : 0x00;
        std::memset(stream + got, silence, length - got);
        m_fed_frames += length / frame_bytes;
        // A buffer is done once the periods after it have pushed its last frame out.
        if (!m_stopped.load())
            m_source.played(frames_played());
    }

    PcmSpec m_spec;
    PlaybackSource& m_source;
    SDL_AudioDeviceID m_device = 0;
    std::uint64_t m_latency_frames = 0;
    std::atomic<std::uint64_t> m_fed_frames{0};
    std::atomic<bool> m_stopped{true};
    OutsideSource m_outside;
};

class SdlCapture final : public CaptureStream {
public:
    SdlCapture(const PcmSpec& spec, CaptureTarget& target)
        : m_spec(spec)
        , m_target(target)
    {
    }

    ~SdlCapture() override
    {
        stop();
        if (m_device)
            SDL_CloseAudioDevice(m_device);
    }

    bool open()
    {
        SDL_AudioSpec const wanted = wanted_spec(m_spec, &SdlCapture::callback, this);
        SDL_AudioSpec obtained{};
        m_device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
        return m_device != 0;
    }

    bool start() override
    {
        m_started = Clock::now();
        m_outside.begin();
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    // Everything the device captured until now belongs to the recording: the frames still
    // on their way from the server (a period or two) are waited for, up to the time the
    // capture has run, before the device stops.
    void stop() override
    {
        if (!m_device || m_stopped.load())
            return;
        auto const now = Clock::now();
        auto const due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - m_started).count() * m_spec.rate);
        m_limit = due;
        auto const give_up = now + kDrainLimit;
        while (m_captured_frames.load() < due && !m_full.load() && Clock::now() < give_up &&
               SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_stopped = true;
        SDL_PauseAudioDevice(m_device, 1);
        SDL_LockAudioDevice(m_device);
        SDL_UnlockAudioDevice(m_device);
        m_outside.end();
    }

    std::uint64_t frames_captured() override { return m_captured_frames.load(); }

private:
    static void callback(void* user, Uint8* stream, int length)
    {
        static_cast<SdlCapture*>(user)->take(stream, static_cast<std::size_t>(length));
    }

    void take(const Uint8* stream, std::size_t length)
    {
        if (m_stopped.load() || m_full.load())
            return;
        // After a stop was asked for, only the frames captured before it.
        auto const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        std::uint64_t const limit = m_limit.load();
        std::uint64_t const captured = m_captured_frames.load();
        if (captured >= limit)
            return;
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length / frame_bytes, limit - captured)) * frame_bytes;
        std::size_t const taken = m_target.push(stream, length);
        m_captured_frames += taken / static_cast<std::size_t>(m_spec.frame_bytes());
        if (taken < length)
            m_full = true;
    }

    PcmSpec m_spec;
    CaptureTarget& m_target;
    SDL_AudioDeviceID m_device = 0;
    using Clock = std::chrono::steady_clock;
    static constexpr auto kDrainLimit = std::chrono::milliseconds(250);

    std::atomic<std::uint64_t> m_captured_frames{0};
    std::atomic<std::uint64_t> m_limit{UINT64_MAX};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_full{false};
    Clock::time_point m_started;
    OutsideSource m_outside;
};

class SdlBackend final : public AudioBackend {
public:
    std::unique_ptr<PlaybackStream> open_playback(const PcmSpec& spec, PlaybackSource& source) override
    {
        auto stream = std::make_unique<SdlPlayback>(spec, source);
        return stream->open() ? std::move(stream) : nullptr;
    }

    std::unique_ptr<CaptureStream> open_capture(const PcmSpec& spec, CaptureTarget& target) override
    {
        auto stream = std::make_unique<SdlCapture>(spec, target);
        return stream->open() ? std::move(stream) : nullptr;
    }

    // -1 means the list cannot be known; the default device may still work.
    bool has_capture_device() override { return SDL_GetNumAudioDevices(1) != 0; }

    // Without a sound server SDL plays straight into the sound card, which an idle open
    // stream would keep from other programs.
    bool opens_ahead() override
    {
        char const* driver = SDL_GetCurrentAudioDriver();
        return driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
    }
};

} // namespace

std::unique_ptr<AudioBackend> make_desktop_audio_backend()
{
    if (!start_audio())
        return nullptr;
    return std::make_unique<SdlBackend>();
}

} // namespace platform::wave
