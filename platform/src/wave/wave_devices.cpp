// The wave mapper: device handles, headers, the choice of backend, decoding of block-coded
// sounds for playback, positions, and the messages posted to the notification window.

#include "platform/wave.h"
#include "platform/wave_codec.h"

#include "audio_backend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

namespace platform::wave {

namespace {

constexpr WORD kTagPcm = 1;

// The table lives in a function-local static, so it exists on first use, even when a decoder is
// registered during start-up before this file's globals are set up.
std::map<WORD, WaveDecoderFactory>& decoders()
{
    static std::map<WORD, WaveDecoderFactory> table;
    return table;
}

// Unit in which positions are answered, whatever unit the caller put in its MMTIME; see
// answer_position.
UINT g_position_unit = TIME_BYTES;
std::string g_backend_choice;
std::string g_backend_chosen;
// Counts streams really opened; taking over a parked one leaves it unchanged.
int g_playback_streams_opened = 0;
// The PCM a stream could not be opened for ahead of its device: not tried ahead again
// until another PCM is asked for or a device has opened a stream for it.
std::optional<PcmSpec> g_ahead_failed;

// Declared early because backend() has to close the parked stream before it replaces the backend.
void drop_parked_output();
// One-shot switches: the next matching call that passes its argument checks clears the switch and
// fails. A format query returns before the open switches are looked at, so it does not use one up.
bool g_fail_out_open = false;
bool g_fail_in_open = false;
bool g_fail_in_start = false;
bool g_fail_in_add = false;

// The choice is worked out anew on each call: the name set by SetAudioBackend, else the
// environment variable, else "sdl". While the name stays the same the existing backend is
// returned. "null" selects the null backend and any other name the SDL one. The result may be
// null, so callers test it.
AudioBackend* backend()
{
    static std::unique_ptr<AudioBackend> instance;
    static bool tried = false;
    std::string name = g_backend_choice;
    if (name.empty()) {
        const char* env = std::getenv("VELMORA_AUDIO");
        name = env ? env : "sdl";
    }
    if (!tried || name != g_backend_chosen) {
        // The parked stream came from the old backend and must be closed while that backend still
        // exists. A failure to open ahead says nothing about the new backend, so it is forgotten
        // too.
        drop_parked_output();
        g_ahead_failed.reset();
        g_backend_chosen = name;
        tried = true;
        instance = name == "null" ? make_null_backend() : make_sdl_backend();
    }
    return instance.get();
}

// Hands the backend's calls on to the output device of the moment. The device is changed
// only while the stream is stopped, so no call is on its way meanwhile.
class SourceRelay final : public PlaybackSource {
public:
    void attach(PlaybackSource* source) { m_source = source; }
    std::uint64_t total_frames() const override
    {
        // Loaded once into a local, so that the test and the call use the same pointer.
        PlaybackSource* source = m_source.load();
        return source ? source->total_frames() : 0;
    }
    std::uint64_t next_end() const override
    {
        PlaybackSource* source = m_source.load();
        // UINT64_MAX means that no buffer end lies ahead, the same answer an output device gives
        // when nothing is waiting.
        return source ? source->next_end() : UINT64_MAX;
    }
    std::size_t pull(BYTE* out, std::size_t capacity, std::uint64_t at) override
    {
        PlaybackSource* source = m_source.load();
        return source ? source->pull(out, capacity, at) : 0;
    }
    void played(std::uint64_t frames) override
    {
        if (PlaybackSource* source = m_source.load())
            source->played(frames);
    }

private:
    // Atomic, as the stream may read it on another thread than the one that attaches a device.
    std::atomic<PlaybackSource*> m_source{nullptr};
};

// An output stream with the relay it pulls through. Opening a stream on the audio server
// takes a good part of a second, so a closed output device leaves its stream parked,
// open, for the next device of the same PCM: Play then starts at once, and a repeated
// pass follows the one before without a reopen. A parked stream is closed after a minute
// without use, or when a stream of other PCM is wanted.
struct OutputStream {
    PcmSpec spec;
    std::string backend_name;
    // The stream is opened with a reference to the relay, so the relay is held by pointer and
    // keeps its address when the struct is moved. It is declared before the stream so that on
    // destruction the stream goes first.
    std::unique_ptr<SourceRelay> relay;
    std::unique_ptr<PlaybackStream> stream;
};

constexpr DWORD kParkedOutputMs = 60000;

struct ParkedOutput {
    std::optional<OutputStream> output;
    // Id of the pending wakeup that closes the stream; 0 when none is scheduled.
    int wakeup = 0;
};

ParkedOutput& parked()
{
    static ParkedOutput instance;
    return instance;
}

// Closes the parked stream, if there is one. The wakeup is cancelled with it, as it would
// otherwise fire later and close a stream parked in the meantime.
void drop_parked_output()
{
    ParkedOutput& p = parked();
    if (p.wakeup)
        cancel_wakeup(p.wakeup);
    p.wakeup = 0;
    p.output.reset();
}

bool same_spec(const PcmSpec& a, const PcmSpec& b)
{
    return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

// The parked stream when it plays `spec` on the backend in use and its device is still
// there, else a newly opened one; no stream when none can be opened.
OutputStream take_output_stream(const PcmSpec& spec)
{
    // Called before the comparison below, because it may switch backends, which drops the parked
    // stream and changes g_backend_chosen.
    AudioBackend* audio = backend();
    ParkedOutput& p = parked();
    if (p.output && same_spec(p.output->spec, spec) && p.output->backend_name == g_backend_chosen &&
        p.output->stream->alive()) {
        OutputStream taken = std::move(*p.output);
        // The optional still holds the emptied struct after the move. This clears it and cancels
        // the wakeup, so that the stream now in use is not tied to the old deadline.
        drop_parked_output();
        return taken;
    }
    drop_parked_output();
    OutputStream opened{spec, g_backend_chosen, std::make_unique<SourceRelay>(), nullptr};
    if (audio)
        opened.stream = audio->open_playback(spec, *opened.relay);
    if (opened.stream) {
        ++g_playback_streams_opened;
        g_ahead_failed.reset();
    }
    return opened;
}

// Expects an output whose stream is open. The stream is stopped before the relay lets go of its
// device, so the device can be destroyed afterwards. Only one stream is parked at a time; an
// earlier one is closed here.
void park_output_stream(OutputStream output)
{
    output.stream->stop();
    output.relay->attach(nullptr);
    drop_parked_output();
    ParkedOutput& p = parked();
    p.output = std::move(output);
    p.wakeup = schedule_wakeup(now_ms() + kParkedOutputMs, [] {
        // The wakeup has fired and its id is spent, so it is cleared rather than cancelled.
        parked().wakeup = 0;
        parked().output.reset();
    });
}

// Keeps a stream for `spec` parked: the one parked is kept another minute, else one is
// opened for it.
MMRESULT keep_output_ready(const PcmSpec& spec)
{
    AudioBackend* audio = backend();
    if (!audio || !audio->opens_ahead())
        return MMSYSERR_NODRIVER;
    if (g_ahead_failed && same_spec(*g_ahead_failed, spec))
        return MMSYSERR_NODRIVER;
    // Another PCM is asked for, so the remembered failure no longer applies.
    g_ahead_failed.reset();
    // Taking the parked stream and parking it again is what renews its minute: taking cancels the
    // old wakeup and parking schedules a new one.
    OutputStream output = take_output_stream(spec);
    if (!output.stream) {
        g_ahead_failed = spec;
        return MMSYSERR_NODRIVER;
    }
    park_output_stream(std::move(output));
    return MMSYSERR_NOERROR;
}

bool valid_pcm(const WAVEFORMATEX& f)
{
    return f.wFormatTag == kTagPcm && (f.nChannels == 1 || f.nChannels == 2) &&
        (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 384000;
}

// The PCM a format plays as: itself, or 8-bit mono for a block-coded sound.
bool playback_spec(const WAVEFORMATEX& f, PcmSpec& spec)
{
    if (valid_pcm(f)) {
        spec = PcmSpec{static_cast<int>(f.nSamplesPerSec), f.nChannels, f.wBitsPerSample};
        return true;
    }
    // Looked up with count, as operator[] would add an empty factory for an unknown tag and make
    // that tag look supported the next time.
    if (decoders().count(f.wFormatTag) && f.nChannels == 1 && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 384000) {
        spec = PcmSpec{static_cast<int>(f.nSamplesPerSec), 1, 8};
        return true;
    }
    return false;
}

// Turns a position into the unit in force and states that unit in wType. At 22050 frames a second,
// 11025 frames give 500 in TIME_MS. Units other than samples and milliseconds get the byte count.
// The sum is done in 64 bits and held at 0xFFFFFFFF, so a long position stays at the top instead
// of wrapping.
void answer_position(MMTIME* position, std::uint64_t frames, std::uint64_t bytes, int rate)
{
    position->wType = g_position_unit;
    std::uint64_t value = bytes;
    if (g_position_unit == TIME_SAMPLES)
        value = frames;
    else if (g_position_unit == TIME_MS)
        value = rate > 0 ? frames * 1000u / static_cast<std::uint64_t>(rate) : 0;
    position->value = static_cast<DWORD>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

// An output device plays the buffers written to it one after the other, without a gap
// between them, and posts MM_WOM_DONE for each as its last frame has played. Its position
// is that of the first buffer the caller has not yet unprepared.
class OutputDevice final : public PlaybackSource {
public:
    OutputDevice(HWAVEOUT handle, const WAVEFORMATEX& format, const PcmSpec& spec, HWND notify)
        : m_handle(handle)
        , m_format(format)
        , m_spec(spec)
        , m_notify(notify)
    {
    }

    // Parking stops the stream and detaches the relay while the queue and mutex still exist, so no
    // pull reaches a device that is half destroyed.
    ~OutputDevice() override
    {
        if (m_output.stream)
            park_output_stream(std::move(m_output));
    }

    bool open()
    {
        // The stream is not started here; the first write does that.
        m_output = take_output_stream(m_spec);
        if (!m_output.stream)
            return false;
        m_output.relay->attach(this);
        return true;
    }

    // Queues a buffer behind those still playing, or begins a new pass when none is. The header
    // and its data stay the caller's and are read later by pull, so they must remain valid until
    // the buffer is done.
    MMRESULT write(WAVEHDR* header)
    {
        Queued entry;
        entry.header = header;
        if (m_format.wFormatTag != kTagPcm) {
            // The tag is known to have a factory, since the device was opened only after
            // playback_spec had found one. The decoder is made before the queue or the header is
            // touched, so a refused buffer leaves both as they were.
            entry.decoder = decoders()[m_format.wFormatTag](m_format, header->lpData, header->dwBufferLength);
            if (!entry.decoder)
                return WAVERR_BADFORMAT;
            entry.frames = entry.decoder->total_samples();
        } else {
            // The division drops an incomplete last frame: with 4-byte frames a 10-byte buffer
            // plays 2 frames.
            entry.frames = header->dwBufferLength / static_cast<DWORD>(m_spec.frame_bytes());
        }
        // Idle also covers a queue that holds only finished buffers whose headers are not yet
        // unprepared.
        bool const idle = !busy();
        if (idle) {
            // A stream whose device went away while this one was open is opened anew, as
            // the first write of a device would open it.
            if (m_output.stream && !m_output.stream->alive()) {
                m_output = take_output_stream(m_spec);
                if (m_output.stream)
                    m_output.relay->attach(this);
            }
            if (!m_output.stream)
                return MMSYSERR_NODRIVER;
            m_output.stream->stop(); // a new pass counts its frames from 0
        }
        {
            std::lock_guard lock{m_mutex};
            if (idle) {
                // Finished entries carry start frames of the previous pass, which would be wrong
                // now that counting begins again at 0.
                std::erase_if(m_queue, [](const Queued& q) { return q.done; });
                m_pulled_end = 0;
            }
            // From here until the buffer is done, waveOutUnprepareHeader refuses the header.
            header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
            m_queue.push_back(std::move(entry));
        }
        // Started only after the buffer is queued, so the first pull finds data, and outside the
        // lock, because the source methods the stream calls take the same mutex. A running stream
        // needs no start: it reaches the new buffer by itself.
        if (idle)
            m_output.stream->start();
        return MMSYSERR_NOERROR;
    }

    // Ends the pass and hands back every unfinished buffer in queue order, each with its done
    // message. The stream is stopped before the lock is taken, since a pull under way may need the
    // mutex to finish. The entries stay queued until their headers are unprepared, so the position
    // can still be asked for.
    void reset()
    {
        if (m_output.stream)
            m_output.stream->stop();
        std::lock_guard lock{m_mutex};
        for (Queued& q : m_queue)
            post_done(q);
    }

    void position(MMTIME* position)
    {
        std::uint64_t frames = 0;
        std::uint64_t bytes = 0;
        std::uint64_t const played = m_output.stream ? m_output.stream->frames_played() : 0;
        {
            std::lock_guard lock{m_mutex};
            if (!m_queue.empty()) {
                // A buffer the stream has not reached yet starts the pass (the null device
                // takes its frames only as they fall due).
                const Queued& front = m_queue.front();
                std::uint64_t const start = front.start.value_or(m_pulled_end);
                // Frames into the front buffer, limited to its length. A buffer of 500 frames that
                // starts at 1000 gives 200 when 1200 have played, 500 when 1600 have, and 0 before
                // 1000.
                frames = played > start ? std::min(played - start, front.frames) : 0;
                bytes = frames * static_cast<std::uint64_t>(m_spec.frame_bytes());
                if (front.decoder) {
                    // The caller's buffer holds coded data, so the byte position is scaled by the
                    // average byte rate: at 8000 frames and 4000 bytes a second, 2000 frames are
                    // 1000 bytes. The rate is an average, hence the limit to the buffer length
                    // below.
                    bytes = m_format.nSamplesPerSec ? frames * m_format.nAvgBytesPerSec / m_format.nSamplesPerSec : 0;
                    bytes = std::min<std::uint64_t>(bytes, front.header->dwBufferLength);
                }
            }
        }
        answer_position(position, frames, bytes, m_spec.rate);
    }

    bool busy() const
    {
        std::lock_guard lock{m_mutex};
        return std::any_of(m_queue.begin(), m_queue.end(), [](const Queued& q) { return !q.done; });
    }
    HWND notify() const { return m_notify; }

    // The notification has been handled once the header is unprepared.
    void release(WAVEHDR* header)
    {
        std::lock_guard lock{m_mutex};
        // Only a finished entry is removed. The next buffer then becomes the front one, and
        // position counts from its start.
        std::erase_if(m_queue, [header](const Queued& q) { return q.header == header && q.done; });
    }

    // Frame at which everything queued will have played. Ends are chained from buffer to buffer:
    // with nothing started and m_pulled_end at 0, buffers of 300 and 200 frames give 500.
    std::uint64_t total_frames() const override
    {
        std::lock_guard lock{m_mutex};
        std::uint64_t end = m_pulled_end;
        for (const Queued& q : m_queue)
            end = end_of(q, end);
        return end;
    }

    // Frame at which the first unfinished buffer ends, which is when the next done message falls
    // due.
    std::uint64_t next_end() const override
    {
        std::lock_guard lock{m_mutex};
        std::uint64_t end = m_pulled_end;
        for (const Queued& q : m_queue) {
            end = end_of(q, end);
            if (!q.done)
                return end;
        }
        return UINT64_MAX;
    }

    // Fills the output with frames from as many buffers as fit, so one buffer follows another
    // within a single call without a gap. `at` is the stream's frame number for the first byte of
    // `out`. Returns the bytes written, which is less than the capacity when the queue runs dry.
    std::size_t pull(BYTE* out, std::size_t capacity, std::uint64_t at) override
    {
        std::lock_guard lock{m_mutex};
        std::size_t const frame_bytes = static_cast<std::size_t>(m_spec.frame_bytes());
        // Rounded down to whole frames, so that no frame is split between two calls.
        capacity = capacity / frame_bytes * frame_bytes;
        std::size_t got = 0;
        for (Queued& q : m_queue) {
            if (got >= capacity)
                break;
            // Buffers handed over whole are skipped. The test of start matters for a buffer of 0
            // frames: it has to be reached once to get its start, as played never finishes a
            // buffer without one.
            if (q.done || (q.start && q.pulled >= q.frames))
                continue;
            // With 4-byte frames, `at` 1000 and 400 bytes already written, the buffer starts at
            // frame 1100.
            if (!q.start)
                q.start = at + got / frame_bytes;
            std::size_t n = 0;
            if (q.decoder) {
                std::size_t part = 0;
                // The decoder may deliver in several parts; 0 means it has no more to give.
                while (n < capacity - got && (part = q.decoder->decode(out + got + n, capacity - got - n)) != 0)
                    n += part;
            } else {
                std::size_t const end = static_cast<std::size_t>(q.frames) * frame_bytes;
                n = std::min(capacity - got, end - q.offset);
                std::memcpy(out + got, q.header->lpData + q.offset, n);
                q.offset += n;
            }
            q.pulled += n / frame_bytes;
            got += n;
            // Room left over means this buffer has run out. A decoder that ends exactly at the
            // capacity is found out on the next pull, when it gives nothing and the length is
            // settled then.
            if (got < capacity)
                q.frames = q.pulled; // a decoder may give fewer frames than it promised
            if (q.pulled >= q.frames)
                m_pulled_end = *q.start + q.frames;
        }
        return got;
    }

    // Called with the number of frames played in this pass. A buffer that starts at 100 and has 50
    // frames is finished once the count reaches 150.
    void played(std::uint64_t frames) override
    {
        std::lock_guard lock{m_mutex};
        for (Queued& q : m_queue) {
            if (q.done)
                continue;
            // Later buffers end no earlier than this one, so the search stops here and the
            // messages keep the order of the writes. A buffer not yet handed over whole is left
            // alone, because its length may still shrink.
            if (!q.start || q.pulled < q.frames || frames < *q.start + q.frames)
                break;
            post_done(q);
        }
    }

private:
    struct Queued {
        WAVEHDR* header = nullptr;
        std::unique_ptr<WaveDecoder> decoder;
        std::uint64_t frames = 0;           // frames the buffer plays
        std::optional<std::uint64_t> start; // the stream's frame its first frame went to
        std::uint64_t pulled = 0;           // frames handed to the stream
        std::size_t offset = 0;             // bytes of a PCM buffer handed to the stream
        bool done = false;
    };

    // Where a buffer ends: from its first frame, or, before it started, right after the
    // buffer before it.
    static std::uint64_t end_of(const Queued& q, std::uint64_t previous_end)
    {
        return (q.start ? *q.start : previous_end) + q.frames;
    }

    // The caller holds m_mutex. The done flag makes a second call harmless, so reset can run over
    // buffers that have already been reported. The header's flags are changed before the message
    // is posted, so its receiver finds the header ready to unprepare.
    void post_done(Queued& q)
    {
        if (q.done)
            return;
        q.done = true;
        q.header->dwFlags = (q.header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        post_notice(m_notify, MM_WOM_DONE, m_handle, reinterpret_cast<LPARAM>(q.header));
    }

    HWAVEOUT m_handle;
    WAVEFORMATEX m_format;
    PcmSpec m_spec;
    HWND m_notify;
    OutputStream m_output;
    // Guards m_queue and m_pulled_end, which the stream reaches through the source methods;
    // mutable so that the const queries can lock it.
    mutable std::mutex m_mutex;
    std::deque<Queued> m_queue;
    // The stream's frame after the last buffer handed over whole: where the next one
    // starts when the stream reaches it without a gap.
    std::uint64_t m_pulled_end = 0;
};

// Records into one buffer at a time. The capture stream hands its bytes to push, which copies them
// into the header's data; MM_WIM_DATA is posted once, when the buffer is full or the device is
// reset.
class InputDevice final : public CaptureTarget {
public:
    InputDevice(HWAVEIN handle, const PcmSpec& spec, HWND notify)
        : m_handle(handle)
        , m_spec(spec)
        , m_notify(notify)
    {
    }

    // The stream is closed explicitly because the members declared after it, which push uses,
    // would otherwise be destroyed before it.
    ~InputDevice() override { m_stream.reset(); }

    bool open()
    {
        AudioBackend* audio = backend();
        if (!audio || !audio->has_capture_device())
            return false;
        m_stream = audio->open_capture(m_spec, *this);
        return m_stream != nullptr;
    }

    // A header already reported still occupies the device: a second buffer is refused until the
    // first has been unprepared.
    MMRESULT add(WAVEHDR* header)
    {
        if (m_header)
            return MMSYSERR_ERROR;
        m_header = header;
        m_recorded = 0;
        m_posted = false;
        header->dwBytesRecorded = 0;
        header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }

    MMRESULT start()
    {
        if (m_started)
            return MMSYSERR_NOERROR;
        if (!m_stream || !m_stream->start())
            return MMSYSERR_ERROR;
        m_started = true;
        return MMSYSERR_NOERROR;
    }

    // The stream is stopped first, so that nothing more is expected for the buffer when it is
    // handed back. A partly filled buffer is reported with the bytes it has.
    void reset()
    {
        if (m_stream)
            m_stream->stop();
        post_data();
    }

    void position(MMTIME* position)
    {
        // What the device has taken in so far, also what it has not yet handed over.
        auto const frame_bytes = static_cast<std::uint64_t>(m_spec.frame_bytes());
        std::uint64_t frames = m_recorded.load() / frame_bytes;
        // The larger of the two counts is taken, limited to the buffer: with 800 frames handed
        // over, 1000 captured and room for 900, the answer is 900.
        if (m_stream && m_started && m_header)
            frames = std::max(frames, std::min<std::uint64_t>(m_stream->frames_captured(),
                                                              m_header->dwBufferLength / frame_bytes));
        std::uint64_t const bytes = frames * frame_bytes;
        answer_position(position, frames, bytes, m_spec.rate);
    }

    bool busy() const { return m_header && !m_posted.load(); }
    HWND notify() const { return m_notify; }

    void release(WAVEHDR* header)
    {
        if (header == m_header)
            m_header = nullptr;
    }

    // Returns how many bytes were taken, 0 when no buffer is waiting. With 900 of 1000 bytes
    // recorded, a push of 200 copies 100, posts the buffer and returns 100; the rest is not kept
    // here.
    std::size_t push(const BYTE* bytes, std::size_t count) override
    {
        if (!m_header || m_posted.load())
            return 0;
        std::size_t const length = m_header->dwBufferLength;
        std::size_t const recorded = m_recorded.load();
        std::size_t const n = std::min(count, length - recorded);
        std::memcpy(m_header->lpData + recorded, bytes, n);
        m_recorded = recorded + n;
        if (recorded + n >= length)
            post_data();
        return n;
    }

private:
    void post_data()
    {
        // The exchange lets only the first caller through when a full buffer and a reset both try
        // to report the same header.
        if (!m_header || m_posted.exchange(true))
            return;
        m_header->dwBytesRecorded = static_cast<DWORD>(m_recorded.load());
        m_header->dwFlags = (m_header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        post_notice(m_notify, MM_WIM_DATA, m_handle, reinterpret_cast<LPARAM>(m_header));
    }

    HWAVEIN m_handle;
    PcmSpec m_spec;
    HWND m_notify;
    std::unique_ptr<CaptureStream> m_stream;
    WAVEHDR* m_header = nullptr;
    std::atomic<std::size_t> m_recorded{0};
    std::atomic<bool> m_posted{false};
    bool m_started = false;
};

// Owns the open devices and maps handles to them; removing a handle destroys its device.
template <typename Device>
class DeviceTable {
public:
    Device* find(HANDLE handle)
    {
        auto it = m_devices.find(handle);
        return it == m_devices.end() ? nullptr : it->second.get();
    }

    // Finds an unused handle but does not reserve an entry; add does that. Counting goes on from
    // the last handle given out, so a number just closed is not reused at once. 0 is passed over,
    // as the open calls store it for "no device".
    HANDLE next_handle()
    {
        for (HANDLE h = m_next;; ++h) {
            if (h != 0 && !m_devices.count(h)) {
                m_next = static_cast<HANDLE>(h + 1);
                return h;
            }
        }
    }

    bool empty() const { return m_devices.empty(); }
    void add(HANDLE handle, std::unique_ptr<Device> device) { m_devices[handle] = std::move(device); }
    void remove(HANDLE handle) { m_devices.erase(handle); }

private:
    std::map<HANDLE, std::unique_ptr<Device>> m_devices;
    HANDLE m_next = 1;
};

// Output and input devices have separate tables, both counting from 1, so the same number can be
// open in each.
DeviceTable<OutputDevice>& outputs()
{
    static DeviceTable<OutputDevice> table;
    return table;
}

DeviceTable<InputDevice>& inputs()
{
    static DeviceTable<InputDevice> table;
    return table;
}

bool known_device(UINT id) { return id == WAVE_MAPPER || id == 0; }

} // namespace

} // namespace platform::wave

using namespace platform::wave;

// Has to run before a sound with this tag is opened; registering a tag again replaces its factory.
void RegisterWaveDecoder(WORD tag, WaveDecoderFactory factory) { decoders()[tag] = factory; }

// Checks the id and format, answers a query, and only then creates the device. The device enters
// the table only if its stream could be had; on failure the caller's handle stays 0.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, HWND notify, DWORD, DWORD flags)
{
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (!known_device(id))
        return MMSYSERR_BADDEVICEID;
    PcmSpec spec;
    if (!playback_spec(*format, spec))
        return WAVERR_BADFORMAT;
    // Answered before `device` is checked, so a query may pass a null pointer and opens no stream.
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!device)
        return MMSYSERR_INVALPARAM;
    *device = 0;
    if (g_fail_out_open) {
        g_fail_out_open = false;
        return MMSYSERR_ALLOCATED;
    }
    HWAVEOUT handle = outputs().next_handle();
    auto output = std::make_unique<OutputDevice>(handle, *format, spec, notify);
    if (!output->open())
        return MMSYSERR_NODRIVER;
    outputs().add(handle, std::move(output));
    *device = handle;
    post_notice(notify, MM_WOM_OPEN, handle, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT)
{
    if (!outputs().find(device) || !header)
        return MMSYSERR_INVALHANDLE;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT)
{
    OutputDevice* output = outputs().find(device);
    if (!output || !header)
        return MMSYSERR_INVALHANDLE;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    output->release(header);
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT)
{
    OutputDevice* output = outputs().find(device);
    if (!output || !header)
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    return output->write(header);
}

MMRESULT waveOutReset(HWAVEOUT device)
{
    OutputDevice* output = outputs().find(device);
    if (!output)
        return MMSYSERR_INVALHANDLE;
    output->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device)
{
    OutputDevice* output = outputs().find(device);
    if (!output)
        return MMSYSERR_INVALHANDLE;
    // Unfinished buffers block the close; the caller waits for them or calls waveOutReset first.
    // Finished buffers that are still prepared do not.
    if (output->busy())
        return WAVERR_STILLPLAYING;
    // Read before remove, which destroys the device and parks its stream.
    HWND const notify = output->notify();
    outputs().remove(device);
    post_notice(notify, MM_WOM_CLOSE, device, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutKeepReady(const WAVEFORMATEX* format)
{
    if (!format)
        return MMSYSERR_INVALPARAM;
    PcmSpec spec;
    if (!playback_spec(*format, spec))
        return WAVERR_BADFORMAT;
    // An open device parks its stream when it closes.
    if (!outputs().empty())
        return MMSYSERR_NOERROR;
    return keep_output_ready(spec);
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* position, UINT)
{
    OutputDevice* output = outputs().find(device);
    if (!output || !position)
        return MMSYSERR_INVALHANDLE;
    output->position(position);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* device, UINT id, const WAVEFORMATEX* format, HWND notify, DWORD, DWORD flags)
{
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (!known_device(id))
        return MMSYSERR_BADDEVICEID;
    // Capture takes plain PCM only; the registered decoders serve playback alone.
    if (!valid_pcm(*format))
        return WAVERR_BADFORMAT;
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!device)
        return MMSYSERR_INVALPARAM;
    *device = 0;
    if (g_fail_in_open) {
        g_fail_in_open = false;
        return MMSYSERR_ALLOCATED;
    }
    PcmSpec const spec{static_cast<int>(format->nSamplesPerSec), format->nChannels, format->wBitsPerSample};
    HWAVEIN handle = inputs().next_handle();
    auto input = std::make_unique<InputDevice>(handle, spec, notify);
    if (!input->open())
        return MMSYSERR_NODRIVER;
    inputs().add(handle, std::move(input));
    *device = handle;
    post_notice(notify, MM_WIM_OPEN, handle, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT)
{
    if (!inputs().find(device) || !header)
        return MMSYSERR_INVALHANDLE;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT)
{
    InputDevice* input = inputs().find(device);
    if (!input || !header)
        return MMSYSERR_INVALHANDLE;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    input->release(header);
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT)
{
    InputDevice* input = inputs().find(device);
    if (!input || !header)
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (g_fail_in_add) {
        g_fail_in_add = false;
        return MMSYSERR_NOMEM;
    }
    return input->add(header);
}

MMRESULT waveInStart(HWAVEIN device)
{
    InputDevice* input = inputs().find(device);
    if (!input)
        return MMSYSERR_INVALHANDLE;
    if (g_fail_in_start) {
        g_fail_in_start = false;
        return MMSYSERR_ERROR;
    }
    return input->start();
}

MMRESULT waveInReset(HWAVEIN device)
{
    InputDevice* input = inputs().find(device);
    if (!input)
        return MMSYSERR_INVALHANDLE;
    input->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device)
{
    InputDevice* input = inputs().find(device);
    if (!input)
        return MMSYSERR_INVALHANDLE;
    // Busy lasts until the buffer has been posted, so a partly filled one needs waveInReset before
    // the device can close.
    if (input->busy())
        return WAVERR_STILLPLAYING;
    HWND const notify = input->notify();
    inputs().remove(device);
    post_notice(notify, MM_WIM_CLOSE, device, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN device, MMTIME* position, UINT)
{
    InputDevice* input = inputs().find(device);
    if (!input || !position)
        return MMSYSERR_INVALHANDLE;
    input->position(position);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInGetDevCaps(UINT id, WAVEINCAPS* caps, UINT)
{
    if (!caps)
        return MMSYSERR_INVALPARAM;
    if (!known_device(id))
        return MMSYSERR_BADDEVICEID;
    AudioBackend* audio = backend();
    if (!audio || !audio->has_capture_device())
        return MMSYSERR_NODRIVER;
    *caps = WAVEINCAPS{};
    // The structure was just zeroed and the copy leaves the last byte alone, so the name is
    // terminated.
    std::strncpy(caps->szPname, "Default input", sizeof caps->szPname - 1);
    caps->dwFormats = 0xFFF; // every rate, width and channel count
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

namespace platform::test {

void SetWavePositionUnit(UINT unit) { g_position_unit = unit; }
// A null name drops the choice, leaving the environment variable or the default to decide. The
// switch takes effect at the next call that needs the backend.
void SetAudioBackend(const char* name) { g_backend_choice = name ? name : ""; }
void FailNextWaveOutOpen() { g_fail_out_open = true; }
void FailNextWaveInOpen() { g_fail_in_open = true; }
void FailNextWaveInAddBuffer() { g_fail_in_add = true; }
void FailNextWaveInStart() { g_fail_in_start = true; }
std::size_t TakeNullDevicePlayed(BYTE* out, std::size_t capacity) { return take_null_played(out, capacity); }
int PlaybackStreamsOpened() { return g_playback_streams_opened; }
void LoseNullOutputDevice() { lose_null_output(); }
// Closes only the parked stream; one held by an open device is not affected.
void CloseKeptOutput() { drop_parked_output(); }

} // namespace platform::test
