#pragma once
// What the wave devices need of an audio backend: a stream that pulls PCM to play, a
// stream that pushes captured PCM, and the host services the devices notify through.

#include "platform/wave.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::wave {

struct PcmSpec {
    int rate = 0;
    int channels = 0;
    int bits = 0; // 8 unsigned or 16 signed
    int frame_bytes() const { return channels * bits / 8; }
};

// Supplies the PCM to play: the buffers queued on a device, one after the other without a
// gap. Called from the backend's own thread or from the user-interface thread, never from
// two at once. Frames are counted from the stream's start(), the silence it played
// while nothing was queued included.
class PlaybackSource {
public:
    virtual ~PlaybackSource() = default;
    // Frames of every buffer queued since start(), for a backend that plays them on a
    // clock of its own.
    virtual std::uint64_t total_frames() const = 0;
    // The frame at which the first buffer not yet played ends; UINT64_MAX when none is
    // waiting.
    virtual std::uint64_t next_end() const = 0;
    // Writes up to `capacity` bytes of whole frames, the first of them the stream's frame
    // `at`; returns the bytes written (0 while nothing is queued).
    virtual std::size_t pull(BYTE* out, std::size_t capacity, std::uint64_t at) = 0;
    // The stream has played `frames` frames since start(): every buffer that ends there
    // or before is done.
    virtual void played(std::uint64_t frames) = 0;
};

// Takes captured PCM. Called from the backend's own thread or the user-interface thread.
class CaptureTarget {
public:
    virtual ~CaptureTarget() = default;
    // Takes up to `count` bytes; returns how many fitted. A full buffer ends the capture.
    virtual std::size_t push(const BYTE* bytes, std::size_t count) = 0;
};

// A stream stays open across playbacks: start() begins a new pass over the source (its
// count of frames played from 0), also after stop() or after the source ran out.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    virtual void start() = 0;
    // Stops pulling; after it returns no call reaches the source any more.
    virtual void stop() = 0;
    // Frames of this pass that have reached the speaker, as far as the backend can tell
    // (silence played while nothing was queued included).
    virtual std::uint64_t frames_played() = 0;
    // False once the device behind the stream has gone away.
    virtual bool alive() { return true; }
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual bool start() = 0;
    // Stops pushing; after it returns no call reaches the target any more.
    virtual void stop() = 0;
    // Frames captured so far.
    virtual std::uint64_t frames_captured() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::unique_ptr<PlaybackStream> open_playback(const PcmSpec& spec, PlaybackSource& source) = 0;
    virtual std::unique_ptr<CaptureStream> open_capture(const PcmSpec& spec, CaptureTarget& target) = 0;
    virtual bool has_capture_device() = 0;
    // Whether a stream may be opened before it is needed: only where a sound server mixes
    // it with other programs' sound, so that an idle open stream holds no device.
    virtual bool opens_ahead() { return true; }
};

std::unique_ptr<AudioBackend> make_null_backend();
// The desktop's audio, from the desktop library, loaded on first use (host/desktop_library.h);
// nullptr when the library or the audio system cannot start.
std::unique_ptr<AudioBackend> make_sdl_backend();
// The desktop library's side of make_sdl_backend (sdl_backend.cpp, in that library).
std::unique_ptr<AudioBackend> make_desktop_audio_backend();
// Takes what the null output played (see platform::test::TakeNullDevicePlayed).
std::size_t take_null_played(BYTE* out, std::size_t capacity);
// Takes the null output device away from the streams open on it (see
// platform::test::LoseNullOutputDevice).
void lose_null_output();

// Host services, on the host's clock (the virtual clock under the headless host).
DWORD now_ms();
void post_notice(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Runs `callback` on the user-interface thread once the host's clock reaches `due_ms`.
// Returns a token for cancel_wakeup.
int schedule_wakeup(DWORD due_ms, std::function<void()> callback);
void cancel_wakeup(int token);

} // namespace platform::wave
