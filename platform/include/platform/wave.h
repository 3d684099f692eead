#pragma once
// Waveform audio devices: caller-owned buffers played, one after the other without a gap,
// or one recorded, with the end of each buffer reported as a message posted to the window
// given at open. Playback reads straight from the caller's buffers and recording writes
// straight into its buffer.
//
// The wave mapper (WAVE_MAPPER) is the only device. It plays PCM (8-bit unsigned or 16-bit
// signed, mono or stereo, any rate) and the two block encodings, VTPCM and ADPCM, which it
// decodes as it plays through the decoders registered in platform/wave_codec.h; it
// records PCM only. The backend is the desktop's audio server, or, when VELMORA_AUDIO=null
// (or a test) chooses it, a null device that plays silently and records a test tone or
// the samples of the PCM WAV file named by VELMORA_NULL_INPUT, at the speed of the host's
// clock. Without an audio server the opens fail cleanly.

#include "platform/types.h"

#include <cstdint>

using HWAVEOUT = HANDLE;
using HWAVEIN = HANDLE;
using HWND = HANDLE;
using MMRESULT = UINT;

constexpr UINT WAVE_MAPPER = 0xFFFF;

// Open flags.
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;

// Messages posted to the notification window: wParam the device, lParam the header.
constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    BYTE* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    std::uintptr_t reserved = 0;
};

// The 18-byte format record of the published WAVE format, as the devices read it.
#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

// Time units of a position.
constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;

struct MMTIME {
    UINT wType = TIME_BYTES; // asked for; the device writes the unit it answers in
    DWORD value = 0;
};

struct WAVEINCAPS {
    WORD wMid = 0;
    WORD wPid = 0;
    WORD vDriverVersion = 0;
    char szPname[32] = {};
    DWORD dwFormats = 0;
    WORD wChannels = 0;
};

// Output. The header's buffer stays the caller's; the device reads it between a
// successful waveOutWrite and the MM_WOM_DONE it posts when the buffer has been played or
// the device was reset. A buffer written while others are queued plays right after them;
// the position is that of the first buffer written and not yet unprepared.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, HWND notify, DWORD instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* position, UINT size);
// Opens the output stream for `format` ahead of the device that will play it, so that a
// later waveOutOpen of the same PCM starts at once. The stream waits silent and paused,
// kept as a closed device's stream is (a minute after the last call or use, or until
// other PCM is wanted); nothing is opened while an output device is open, nor where no
// audio server shares the output with other programs. Shows nothing: MMSYSERR_NODRIVER
// when no stream could be had (the next waveOutOpen then tries, and fails, as before),
// and a stream that could not be opened is not tried ahead again until another format
// is asked for or a device of that format has opened.
MMRESULT waveOutKeepReady(const WAVEFORMATEX* format);

// Input. With WAVE_FORMAT_QUERY and no handle, waveInOpen only answers whether the format
// can be recorded. A reset returns the buffer at once with what was recorded so far
// (nothing when the device never started).
MMRESULT waveInOpen(HWAVEIN* device, UINT id, const WAVEFORMATEX* format, HWND notify, DWORD instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
MMRESULT waveInReset(HWAVEIN device);
MMRESULT waveInClose(HWAVEIN device);
MMRESULT waveInGetPosition(HWAVEIN device, MMTIME* position, UINT size);
MMRESULT waveInGetDevCaps(UINT id, WAVEINCAPS* caps, UINT size);

namespace platform::test {

// The unit device positions are answered in (TIME_BYTES unless a test asks otherwise).
void SetWavePositionUnit(UINT unit);
// Chooses the backend for devices opened from now on: "null" or "sdl"; empty takes
// VELMORA_AUDIO from the environment, then the desktop's audio server.
void SetAudioBackend(const char* name);
// Makes the next waveOutOpen / waveInOpen / waveInAddBuffer / waveInStart fail.
void FailNextWaveOutOpen();
void FailNextWaveInOpen();
void FailNextWaveInAddBuffer();
void FailNextWaveInStart();
// Samples of everything the null output device has played since the last call, as PCM
// in the format it was opened with (compressed sounds decoded to 8-bit mono).
std::size_t TakeNullDevicePlayed(BYTE* out, std::size_t capacity);
// How many output streams the backends have opened so far. A closed output device leaves
// its stream open for the next one of the same PCM, so this counts real opens only.
int PlaybackStreamsOpened();
// Takes the null output device away, as an audio server that ends does: the streams open
// on it are dead, and the next output device opens a new one.
void LoseNullOutputDevice();
// Closes the output stream a closed device left open, so that the next device opens anew.
void CloseKeptOutput();

} // namespace platform::test
