// The null audio device: plays silently and records a test tone, or the samples of the
// PCM WAV file named by VELMORA_NULL_INPUT, at the speed of the host's clock.

#include "audio_backend.h"

#include "platform/mmio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::wave {

namespace {

// What the null output has played, for tests that check what reached the "speaker".
std::mutex g_played_mutex;
// Raw bytes in play order from all null streams, in whatever format each had; they pile up until
// take_null_played removes them. Access needs g_played_mutex.
std::vector<BYTE> g_played;
// Raised when a test takes the output device away: streams opened before are dead.
int g_device_generation = 0;

std::uint64_t elapsed_frames(DWORD start_ms, int rate)
{
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // frame count rounds down, so 250 ms at 22050 Hz give 5512 frames.
    DWORD const elapsed = now_ms() - start_ms;
    return static_cast<std::uint64_t>(elapsed) * static_cast<std::uint64_t>(rate) / 1000u;
}

DWORD due_after(DWORD start_ms, std::uint64_t frames, int rate)
{
    // Rounds up, so that at the due time elapsed_frames has reached the wanted frame. Frame 5513
    // at 22050 Hz is due after 251 ms; at 250 ms the count would be 5512 and the buffer not yet
    // finished.
    std::uint64_t const ms = (frames * 1000u + static_cast<std::uint64_t>(rate) - 1) / static_cast<std::uint64_t>(rate);
    return start_ms + static_cast<DWORD>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
}

// Plays without a thread: a wakeup is set for the end of the next buffer, and on_due() then pulls
// what the clock says has played, reports it and sets the next wakeup. At most one wakeup is
// pending, and just while m_running is true.
class NullPlayback final : public PlaybackStream {
public:
    NullPlayback(const PcmSpec& spec, PlaybackSource& source)
        : m_spec(spec)
        , m_source(source)
    {
    }

    ~NullPlayback() override { stop(); }

    void start() override
    {
        // A restart in mid-play must drop the old wakeup, or two chains of on_due() would run side
        // by side.
        if (m_running)
            cancel_wakeup(m_wakeup);
        m_start_ms = now_ms();
        m_drained = 0;
        m_running = true;
        schedule();
    }

    void stop() override
    {
        if (!m_running)
            return;
        // Has to come before m_running is cleared, since frames_played() then stops reading the
        // clock and returns m_drained, which would leave nothing to pull.
        drain(frames_played());
        m_running = false;
        cancel_wakeup(m_wakeup);
    }

    std::uint64_t frames_played() override
    {
        if (!m_running)
            return m_drained;
        // The clock runs on past the end of the queue, so the count is capped: after one second at
        // 8000 Hz with 6000 frames queued, it is 6000.
        return std::min(elapsed_frames(m_start_ms, m_spec.rate), m_source.total_frames());
    }

    bool alive() override { return m_generation == g_device_generation; }

private:
    // Wakes when the next buffer has played; the buffers play back to back, and the stream
    // rests once the last has.
    void schedule()
    {
        std::uint64_t const end = m_source.next_end();
        if (end == UINT64_MAX) {
            m_running = false;
            return;
        }
        // Due times are measured from the start of the pass, not from now, so a late wakeup does
        // not push back the ones after it. The callback holds this, which is why the destructor
        // has to go through stop().
        m_wakeup = schedule_wakeup(due_after(m_start_ms, end, m_spec.rate), [this] { on_due(); });
    }

    void on_due()
    {
        if (!m_running)
            return;
        std::uint64_t const frames = frames_played();
        // The frames are pulled before played() declares their buffers done, and both get the same
        // count, so a clock that moves in between cannot report a buffer whose data was not
        // recorded.
        drain(frames);
        m_source.played(frames);
        schedule();
    }

    // Pulls the frames that have "played" so far, keeping them for the tests.
    void drain(std::uint64_t frames)
    {
        std::size_t const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        std::vector<BYTE> chunk(4096 * frame_bytes);
        while (m_drained < frames) {
            // Works in pieces of up to 4096 frames: 10000 frames go as 4096, 4096 and 1808. The
            // lock below covers just the append, not the call into the source.
            std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(frames - m_drained, 4096));
            std::size_t const got = m_source.pull(chunk.data(), want * frame_bytes, m_drained);
            if (got == 0)
                break;
            {
                std::lock_guard guard{g_played_mutex};
                g_played.insert(g_played.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
            }
            m_drained += got / frame_bytes;
        }
    }

    PcmSpec m_spec;
    PlaybackSource& m_source;
    DWORD m_start_ms = 0;
    // Frames pulled in this pass, hence also the position of the next pull.
    std::uint64_t m_drained = 0;
    bool m_running = false;
    int m_wakeup = 0;
    // Fixed when the stream is opened; once lose_null_output() raises the global count the two
    // differ for good and alive() stays false.
    int m_generation = g_device_generation;
};

// The samples the null input records: a WAV file's when one is named and matches the
// format, else a 440 Hz tone at half scale.
class InputSignal {
public:
    explicit InputSignal(const PcmSpec& spec)
        : m_spec(spec)
    {
        if (const char* path = std::getenv("VELMORA_NULL_INPUT"))
            load(path);
    }

    // The output depends on the absolute frame number alone, so successive calls join without a
    // click or a jump.
    void fill(BYTE* out, std::size_t frames, std::uint64_t first_frame)
    {
        std::size_t const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        if (!m_samples.empty()) {
            std::size_t const file_frames = m_samples.size() / frame_bytes;
            for (std::size_t i = 0; i < frames; ++i) {
                // The file repeats from its beginning when it runs out: with 1000 frames in it,
                // frame 2500 reads frame 500.
                std::size_t const at = static_cast<std::size_t>((first_frame + i) % file_frames) * frame_bytes;
                std::memcpy(out + i * frame_bytes, m_samples.data() + at, frame_bytes);
            }
            return;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            double const phase = 2.0 * 3.14159265358979 * 440.0 * static_cast<double>(first_frame + i) / m_spec.rate;
            double const value = 0.5 * std::sin(phase);
            for (int c = 0; c < m_spec.channels; ++c) {
                BYTE* sample = out + i * frame_bytes + static_cast<std::size_t>(c * m_spec.bits / 8);
                if (m_spec.bits == 8) {
                    // 8-bit PCM is unsigned with silence at 128, so the tone swings about 64 to
                    // either side; 16-bit samples are signed around 0 and stored low byte first.
                    sample[0] = static_cast<BYTE>(std::lround(128.0 + 127.0 * value));
                } else {
                    auto const v = static_cast<std::int16_t>(std::lround(32767.0 * value));
                    sample[0] = static_cast<BYTE>(v & 0xFF);
                    sample[1] = static_cast<BYTE>((v >> 8) & 0xFF);
                }
            }
        }
    }

private:
    // Any failure, from a missing file to a format that does not match, leaves m_samples empty,
    // and fill() then produces the tone.
    void load(const char* path)
    {
        HMMIO stream = mmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
        if (!stream)
            return;
        MMCKINFO riff{};
        riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
        WAVEFORMATEX format{};
        bool have_format = false;
        if (mmioDescend(stream, &riff, nullptr, MMIO_FINDRIFF) == 0) {
            MMCKINFO ck{};
            while (mmioDescend(stream, &ck, &riff, 0) == 0) {
                if (ck.ckid == mmioFOURCC('f', 'm', 't', ' ') && ck.cksize >= 16) {
                    have_format = mmioRead(stream, &format, 16) == 16;
                } else if (ck.ckid == mmioFOURCC('d', 'a', 't', 'a') && have_format && matches(format) &&
                           ck.cksize <= (64u << 20)) {
                    m_samples.resize(ck.cksize);
                    LONG const got = mmioRead(stream, m_samples.data(), static_cast<LONG>(ck.cksize));
                    m_samples.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                    // Cuts off a partial last frame: with 4-byte frames, 1003 bytes become 1000.
                    // fill() relies on this, as a non-empty m_samples must hold at least one whole
                    // frame for its modulo.
                    m_samples.resize(m_samples.size() / static_cast<std::size_t>(m_spec.frame_bytes()) *
                                     static_cast<std::size_t>(m_spec.frame_bytes()));
                    break;
                }
                // Moves to the end of the chunk however much of it was read, so the next descend
                // finds the following one.
                mmioAscend(stream, &ck, 0);
                ck = MMCKINFO{};
            }
        }
        mmioClose(stream, 0);
    }

    bool matches(const WAVEFORMATEX& f) const
    {
        return f.wFormatTag == 1 && f.nChannels == m_spec.channels && f.wBitsPerSample == m_spec.bits &&
            static_cast<int>(f.nSamplesPerSec) == m_spec.rate;
    }

    PcmSpec m_spec;
    std::vector<BYTE> m_samples;
};

class NullCapture final : public CaptureStream {
public:
    NullCapture(const PcmSpec& spec, CaptureTarget& target)
        : m_spec(spec)
        , m_target(target)
        , m_signal(spec)
    {
    }

    ~NullCapture() override { stop(); }

    bool start() override
    {
        m_start_ms = now_ms();
        m_running = true;
        schedule_next();
        return true;
    }

    void stop() override
    {
        if (!m_running)
            return;
        // Hands over the part of a slice since the last wakeup: stopped after 2.5 s at 8000 Hz,
        // two slices brought 16000 frames and this adds up to 4000.
        deliver(elapsed_frames(m_start_ms, m_spec.rate));
        m_running = false;
        cancel_wakeup(m_wakeup);
    }

    std::uint64_t frames_captured() override
    {
        // While running this is the clock's count, which can be ahead of what was pushed;
        // afterwards it is what the target accepted.
        return m_running ? elapsed_frames(m_start_ms, m_spec.rate) : m_delivered;
    }

private:
    // Delivers in slices of a second, so a full buffer is found without knowing its size.
    void schedule_next()
    {
        std::uint64_t const next = m_delivered + static_cast<std::uint64_t>(m_spec.rate);
        m_wakeup = schedule_wakeup(due_after(m_start_ms, next, m_spec.rate), [this, next] {
            if (!m_running)
                return;
            // A wakeup that comes late still delivers up to its own slice's end; the next one is
            // then due already and catches up. A full target ends the chain.
            if (deliver(next))
                schedule_next();
            else
                m_running = false;
        });
    }

    // Pushes the signal up to frame `frames`; false once the target is full.
    bool deliver(std::uint64_t frames)
    {
        std::size_t const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        std::vector<BYTE> chunk(4096 * frame_bytes);
        while (m_delivered < frames) {
            std::size_t const count = static_cast<std::size_t>(std::min<std::uint64_t>(frames - m_delivered, 4096));
            m_signal.fill(chunk.data(), count, m_delivered);
            std::size_t const taken = m_target.push(chunk.data(), count * frame_bytes);
            m_delivered += taken / frame_bytes;
            // A short push is the sign that the target is full; the frames it did take are already
            // counted.
            if (taken < count * frame_bytes)
                return false;
        }
        return true;
    }

    PcmSpec m_spec;
    CaptureTarget& m_target;
    InputSignal m_signal;
    DWORD m_start_ms = 0;
    std::uint64_t m_delivered = 0;
    bool m_running = false;
    int m_wakeup = 0;
};

// Opening succeeds for any format. The streams keep references to the source or target and may use
// them in their destructors, through stop(), so those must outlive the streams.
class NullBackend final : public AudioBackend {
public:
    std::unique_ptr<PlaybackStream> open_playback(const PcmSpec& spec, PlaybackSource& source) override
    {
        return std::make_unique<NullPlayback>(spec, source);
    }
    std::unique_ptr<CaptureStream> open_capture(const PcmSpec& spec, CaptureTarget& target) override
    {
        return std::make_unique<NullCapture>(spec, target);
    }
    bool has_capture_device() override { return true; }
};

} // namespace

std::unique_ptr<AudioBackend> make_null_backend() { return std::make_unique<NullBackend>(); }

void lose_null_output() { ++g_device_generation; }

std::size_t take_null_played(BYTE* out, std::size_t capacity)
{
    std::lock_guard guard{g_played_mutex};
    std::size_t const n = std::min(capacity, g_played.size());
    // Oldest bytes go first and the rest stay for the next call: with 10 recorded and room for 4,
    // it returns 4 and keeps 6.
    std::copy_n(g_played.begin(), n, out);
    g_played.erase(g_played.begin(), g_played.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

} // namespace platform::wave
