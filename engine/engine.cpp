#include "engine/engine.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "edit/undo.h"
#include "platform/memory.h"
#include "platform/user.h"
#include "sndfile/conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

HWAVEOUT hWaveOut = 0;
HWAVEIN hWaveIn = 0;
bool bStopRequested = false;
WAVEHDR WaveHeader;
HGLOBAL RecordBuffer = 0;
bool bRecordFormatOk = false;
SoundFormat SavedFormat;
bool bRepeatThisPlay = false;
bool bAutoRepeat = false;
bool bPlayFromProperties = false;

namespace {

constexpr UINT kCannotOpenOutput = 113;
constexpr UINT kCannotOpenInput = 114;
constexpr UINT kCannotPlayFormat = 117;
constexpr UINT kOutOfMemory = 110;
constexpr DWORD kDeviceFlags = CALLBACK_WINDOW | WAVE_ALLOWSYNC;

HWND g_window = 0;
bool g_format_replaced = false;

// With Auto Repeat the next pass is written to the output device while the one before
// plays, so that the device goes from the one to the other without a gap. The two passes'
// headers take turns in WaveHeader and g_spare_header.
WAVEHDR g_spare_header;
WAVEHDR* g_playing = &WaveHeader; // the pass in progress
WAVEHDR* g_queued = nullptr;      // the next pass, written ahead
// From the end of a pass to the Play command that takes up the next, already playing.
HWAVEOUT g_carried_out = 0;

const WAVEFORMATEX* device_format() { return reinterpret_cast<const WAVEFORMATEX*>(Doc.Sformat); }

// The samples at the end of a sound within which Play starts over from the beginning:
// one block of the encoding.
LONG rewind_margin(const SoundFormat& f)
{
    switch (f.wFormatTag) {
    case TAG_PCM:
        return 0;
    case TAG_VTPCM:
        return kVtpcmBlockSamples;
    case TAG_ADPCM:
        return 512;
    default:
        return 2 * static_cast<LONG>(f.nBlockAlign);
    }
}

// The bytes of [first, end) of the sound, never beyond the bytes it holds. Playing a
// compressed sound whole plays every byte it holds.
void byte_range(LONG first, LONG end, DWORD& offset, DWORD& length)
{
    const SoundFormat& f = *Doc.Sformat;
    offset = static_cast<DWORD>(std::max<LONG>(0, SamplesToBytes(f, first)));
    length = static_cast<DWORD>(std::max<LONG>(0, SamplesToBytes(f, end - first)));
    if (!IsPlainPcm(f) && first == 0 && end >= Doc.Snvalid)
        length = Doc.SdataBytes;
    offset = std::min(offset, Doc.SdataBytes);
    length = std::min(length, Doc.SdataBytes - offset);
}

// The range a Play plays from `from`: the selection of a PCM sound from its start, else
// from `from` to the end, from 0 when at most one block of the encoding is left.
void choose_play_range(LONG& from, LONG& end)
{
    const SoundFormat& f = *Doc.Sformat;
    if (from > Doc.Snvalid)
        from = Doc.Snvalid;
    if (Doc.EDSamples != 0 && IsPlainPcm(f)) {
        end = Doc.EDpos + Doc.EDSamples;
        from = Doc.EDpos;
    } else {
        end = Doc.Snvalid;
        if (end - from <= rewind_margin(f))
            from = 0;
    }
}

// Points `header` at the bytes of [first, end), nothing else set.
void point_header(WAVEHDR& header, LONG first, LONG end)
{
    DWORD offset = 0;
    DWORD length = 0;
    byte_range(first, end, offset, length);
    header = WAVEHDR{};
    header.lpData = Doc.Sdata.bytes + offset;
    header.dwBufferLength = length;
}

// Where the pass in progress leaves the position when it plays to its end.
LONG end_of_pass()
{
    LONG const played = BytesToSamples(*Doc.Sformat, static_cast<LONG>(g_playing->dwBufferLength));
    return std::min(Doc.Splaypos + played, Doc.Snvalid);
}

// Writes the pass that follows the one in progress when Auto Repeat plays it: what the
// Play command will choose once this pass has ended. Without it the next pass starts
// when the Play command comes, as it always could.
void queue_next_pass()
{
    if (!bRepeatThisPlay || g_queued || !hWaveOut)
        return;
    LONG from = end_of_pass();
    LONG end = 0;
    choose_play_range(from, end);
    WAVEHDR* next = g_playing == &WaveHeader ? &g_spare_header : &WaveHeader;
    point_header(*next, from, end);
    if (waveOutPrepareHeader(hWaveOut, next, sizeof *next) != MMSYSERR_NOERROR)
        return;
    if (waveOutWrite(hWaveOut, next, sizeof *next) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(hWaveOut, next, sizeof *next);
        return;
    }
    g_queued = next;
}

// Closes an output device whose pass has ended, with the next pass it may still hold.
void close_output(HWAVEOUT device)
{
    if (g_queued) {
        waveOutReset(device);
        waveOutUnprepareHeader(device, g_queued, sizeof *g_queued);
        g_queued = nullptr;
    }
    waveOutClose(device);
}

// Takes up the pass the device carried on with when it is the one to play now.
bool take_up_carried_pass()
{
    if (!g_carried_out)
        return false;
    HWAVEOUT const device = g_carried_out;
    g_carried_out = 0;
    WAVEHDR wanted;
    point_header(wanted, Doc.Scurpos, Doc.Splayend);
    if (!g_queued || wanted.lpData != g_queued->lpData || wanted.dwBufferLength != g_queued->dwBufferLength) {
        close_output(device);
        return false;
    }
    hWaveOut = device;
    g_playing = g_queued;
    g_queued = nullptr;
    return true;
}

void close_input()
{
    if (hWaveIn) {
        waveInUnprepareHeader(hWaveIn, &WaveHeader, sizeof WaveHeader);
        waveInClose(hWaveIn);
    }
    hWaveIn = 0;
}

void free_record_buffer()
{
    if (RecordBuffer) {
        GlobalUnlock(RecordBuffer);
        GlobalFree(RecordBuffer);
    }
    RecordBuffer = 0;
}

void restore_format()
{
    if (g_format_replaced && Doc.Sformat)
        *Doc.Sformat = SavedFormat;
    g_format_replaced = false;
}

// The compression target that matches a compressed sound's own encoding.
int target_of(const SoundFormat& f)
{
    if (f.wFormatTag == TAG_ADPCM)
        return COMP_ADPCM;
    switch (f.wBitsPerSample) {
    case 3:
        return COMP_VTPCM_MEDIUM;
    case 1:
        return COMP_VTPCM_HIGH;
    default:
        return COMP_VTPCM_LOW;
    }
}

// A recording made in the 16-bit mono fallback, turned into the sound's own encoding in a
// new block. For a compressed sound that is its block code; for a PCM sound the input
// could not take, its own width and channels. Returns 0 after "Out of memory.".
HGLOBAL convert_fallback_recording(const BYTE* recorded, DWORD bytes_recorded, LONG samples, DWORD& bytes_out)
{
    bool const compressed = SavedFormat.wFormatTag == TAG_VTPCM || SavedFormat.wFormatTag == TAG_ADPCM;
    DWORD const size = compressed ? bytes_recorded
                                  : static_cast<DWORD>(samples) * std::max<DWORD>(SavedFormat.nBlockAlign, 1);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, std::max<DWORD>(size, 1));
    auto* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block)
            GlobalFree(block);
        ShowTextWarning("Out of memory.");
        return 0;
    }
    if (compressed) {
        bytes_out = static_cast<DWORD>(compress_samples(const_cast<BYTE*>(recorded), samples, 16,
                                                        SavedFormat.nSamplesPerSec, target_of(SavedFormat), out));
    } else {
        bool const eight_bit = SavedFormat.wBitsPerSample == 8;
        int const channels = SavedFormat.nChannels == 2 ? 2 : 1;
        BYTE* p = out;
        for (LONG i = 0; i < samples; ++i) {
            auto const value = static_cast<std::int16_t>(recorded[2 * i] | (recorded[2 * i + 1] << 8));
            for (int c = 0; c < channels; ++c) {
                if (eight_bit) {
                    *p++ = static_cast<BYTE>((value >> 8) + 128);
                } else {
                    *p++ = static_cast<BYTE>(value & 0xFF);
                    *p++ = static_cast<BYTE>((value >> 8) & 0xFF);
                }
            }
        }
        bytes_out = static_cast<DWORD>(p - out);
    }
    GlobalUnlock(block);
    return block;
}

// Puts `samples` samples held in `bytes` bytes of `block` into the sound at EDpos. Takes
// the block over when the sound is empty; otherwise copies it in and frees it. Returns
// false when the sound could not grow.
bool insert_recording(HGLOBAL block, LONG samples, DWORD bytes)
{
    const SoundFormat& f = *Doc.Sformat;
    if (Doc.Snvalid == 0) {
        // The recording becomes the sample buffer itself, without a copy.
        AdoptSampleData(block, samples, bytes);
        if (IsPlainPcm(f))
            return AllocSamples(samples);
        // A compressed recording keeps every byte its coder produced.
        if (GlobalReAlloc(block, bytes + 4, GMEM_MOVEABLE)) {
            Doc.Sdata.bytes = static_cast<BYTE*>(GlobalLock(block));
            GlobalUnlock(block);
        }
        Doc.SdataBytes = bytes;
        return true;
    }
    LONG const old_count = Doc.Snvalid;
    bool const grown = AllocSamples(old_count + samples);
    if (grown) {
        auto const at = static_cast<DWORD>(SamplesToBytes(f, Doc.EDpos));
        auto const moved = static_cast<DWORD>(SamplesToBytes(f, old_count - Doc.EDpos));
        auto const inserted = static_cast<DWORD>(SamplesToBytes(f, samples));
        MoveBytes(Doc.Sdata.bytes + at + inserted, Doc.Sdata.bytes + at, moved);
        NoteSamplesChanged(Doc.EDpos, kToSoundEnd);
        const void* source = GlobalLock(block);
        MoveBytes(Doc.Sdata.bytes + at, source, std::min(inserted, bytes));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return grown;
}

} // namespace

void SetEngineWindow(HWND window) { g_window = window; }
HWND EngineWindow() { return g_window; }

bool DeviceOpen() { return hWaveOut != 0 || hWaveIn != 0; }

bool HandleEngineMessage(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case MM_WOM_DONE:
        // Only the pass in progress ends a playback: not a next pass given up, nor one of
        // a device closed before.
        if (hWaveOut && static_cast<HWAVEOUT>(wparam) == hWaveOut && reinterpret_cast<WAVEHDR*>(lparam) == g_playing)
            end_play();
        return true;
    case MM_WIM_DATA:
        if (hWaveIn && reinterpret_cast<WAVEHDR*>(lparam) == &WaveHeader)
            end_record();
        return true;
    case WM_TIMER:
        if (wparam != kPositionTimerId)
            return false;
        if (DeviceOpen())
            UpdateEnginePosition(false);
        return true;
    default:
        return false;
    }
}

void ReadDevicePosition()
{
    if (DeviceOpen()) {
        Doc.Scurpos = 0;
        MMTIME position;
        position.wType = TIME_BYTES;
        MMRESULT const result = hWaveOut ? waveOutGetPosition(hWaveOut, &position, sizeof position)
                                         : waveInGetPosition(hWaveIn, &position, sizeof position);
        if (result == MMSYSERR_NOERROR && Doc.Sformat) {
            auto const value = static_cast<LONG>(std::min<DWORD>(position.value, 0x7FFFFFFF));
            if (position.wType == TIME_SAMPLES)
                Doc.Scurpos = value + Doc.Splaypos;
            else if (position.wType == TIME_BYTES)
                Doc.Scurpos = BytesToSamples(*Doc.Sformat, value) + Doc.Splaypos;
        }
    }
}

void UpdateEnginePosition(bool update_controls)
{
    ReadDevicePosition();
    Shell().update_position(update_controls);
}

void PlayCommand()
{
    if (hWaveOut || Doc.Snvalid == 0 || !Doc.Sformat || !Doc.Sdata)
        return;
    choose_play_range(Doc.Scurpos, Doc.Splayend);
    bRepeatThisPlay = bAutoRepeat;
    do_play();
}

void StopCommand()
{
    bRepeatThisPlay = false;
    StopAndWait();
}

void KeepOutputReady()
{
    if (!DeviceOpen() && Doc.Sformat && Doc.Sdata && Doc.Snvalid > 0)
        waveOutKeepReady(device_format());
}

int do_play()
{
    StopAndWait();
    auto const fail = [] {
        if (g_window && !IsWindowVisible(g_window))
            PostMessage(g_window, WM_CLOSE, 0, 0); // a program running hidden for a client ends
        return 0;
    };
    if (!Doc.Sformat || !Doc.Sdata)
        return fail();
    // A format the mapper can neither play nor decode is the sound's fault, not the device's.
    if (waveOutOpen(nullptr, WAVE_MAPPER, device_format(), 0, 0, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT) {
        ShowWarning(kCannotPlayFormat);
        return fail();
    }
    // An Auto Repeat pass is already playing when the device carried on with it.
    bool const carried = take_up_carried_pass();
    if (!carried && waveOutOpen(&hWaveOut, WAVE_MAPPER, device_format(), g_window, 0, kDeviceFlags) != MMSYSERR_NOERROR) {
        hWaveOut = 0;
        ShowWarning(kCannotOpenOutput);
        return fail();
    }
    Doc.Splaypos = Doc.Scurpos;
    if (!carried) {
        g_playing = &WaveHeader;
        point_header(WaveHeader, Doc.Scurpos, Doc.Splayend);
        if (waveOutPrepareHeader(hWaveOut, &WaveHeader, sizeof WaveHeader) != MMSYSERR_NOERROR) {
            waveOutClose(hWaveOut);
            hWaveOut = 0;
            return fail();
        }
        if (waveOutWrite(hWaveOut, &WaveHeader, sizeof WaveHeader) != MMSYSERR_NOERROR) {
            waveOutUnprepareHeader(hWaveOut, &WaveHeader, sizeof WaveHeader);
            waveOutClose(hWaveOut);
            hWaveOut = 0;
            return fail();
        }
    }
    Shell().move_slider_to(Doc.Scurpos);
    UpdateEnginePosition(true);
    SetTimer(g_window, kPositionTimerId, kPositionTimerMs, nullptr);
    bStopRequested = false;
    queue_next_pass();
    return 1;
}

void end_play()
{
    if (!bStopRequested)
        UpdateEnginePosition(false);
    HWAVEOUT const device = hWaveOut;
    waveOutUnprepareHeader(device, g_playing, sizeof *g_playing);
    hWaveOut = 0;
    // With Auto Repeat the next pass is already playing: the Play command below takes it
    // up; a device that no Play took up is closed after it.
    if (g_queued && bRepeatThisPlay && !bStopRequested)
        g_carried_out = device;
    else
        close_output(device);
    if (!bStopRequested && Doc.Sformat)
        Doc.Scurpos = end_of_pass();
    KillTimer(g_window, kPositionTimerId);
    if (bPlayFromProperties) {
        bPlayFromProperties = false;
        Shell().properties_playback_ended();
    }
    UpdateEnginePosition(!bRepeatThisPlay);
    if (bRepeatThisPlay)
        SendMessage(g_window, WM_COMMAND, CMD_PLAY, 0);
    if (g_carried_out) {
        HWAVEOUT const unused = g_carried_out;
        g_carried_out = 0;
        close_output(unused);
    }
}

void StopAndWait()
{
    if (hWaveOut) {
        bStopRequested = true;
        waveOutReset(hWaveOut);
    } else if (hWaveIn) {
        bStopRequested = true;
        waveInReset(hWaveIn);
    }
    MSG message;
    while (hWaveOut || hWaveIn) {
        if (!GetMessage(&message, 0, 0, 0)) {
            PostQuitMessage(static_cast<int>(message.wParam)); // every enclosing loop ends too
            break;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

int do_record()
{
    StartEdit();
    if (!Doc.Sformat)
        return 0;
    bRecordFormatOk = waveInOpen(nullptr, WAVE_MAPPER, device_format(), 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
    g_format_replaced = false;
    if (!bRecordFormatOk) {
        SavedFormat = *Doc.Sformat;
        SoundFormat& f = *Doc.Sformat;
        f.wFormatTag = TAG_PCM;
        f.nChannels = 1;
        f.nBlockAlign = 2;
        f.wBitsPerSample = 16;
        f.nAvgBytesPerSec = 2 * f.nSamplesPerSec;
        g_format_replaced = true;
    }
    StopAndWait();

    auto const fail = [] {
        close_input();
        free_record_buffer();
        restore_format();
        return 0;
    };
    if (waveInOpen(&hWaveIn, WAVE_MAPPER, device_format(), g_window, 0, kDeviceFlags) != MMSYSERR_NOERROR) {
        hWaveIn = 0;
        ShowWarning(kCannotOpenInput);
        return fail();
    }

    // One buffer of a sixth of the free memory, backing off by a quarter down to a second.
    const SoundFormat& f = *Doc.Sformat;
    DWORD const nfree = FreeMemoryBytes() / 6;
    std::uint64_t samples = static_cast<std::uint64_t>(std::max<LONG>(0, BytesToSamples(f, static_cast<LONG>(nfree))));
    auto const floor = static_cast<std::uint64_t>(std::max<LONG>(1, MsToSamples(f, 1000)));
    for (;;) {
        auto const bytes = static_cast<DWORD>(std::max<LONG>(0, SamplesToBytes(f, static_cast<LONG>(samples))));
        RecordBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
        if (RecordBuffer) {
            WaveHeader = WAVEHDR{};
            WaveHeader.lpData = static_cast<BYTE*>(GlobalLock(RecordBuffer));
            WaveHeader.dwBufferLength = GlobalSize(RecordBuffer);
            if (waveInPrepareHeader(hWaveIn, &WaveHeader, sizeof WaveHeader) == MMSYSERR_NOERROR)
                break;
            free_record_buffer();
        }
        if (samples < floor) {
            ShowMessage(kOutOfMemory, MB_ICONSTOP);
            return fail();
        }
        samples = samples * 75 / 100;
    }

    Doc.Splaypos = Doc.EDpos;
    if (waveInAddBuffer(hWaveIn, &WaveHeader, sizeof WaveHeader) != MMSYSERR_NOERROR) {
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return fail();
    }
    if (waveInStart(hWaveIn) != MMSYSERR_NOERROR) {
        // The buffer comes back empty and the recording ends through end_record.
        waveInReset(hWaveIn);
        return 0;
    }
    UpdateEnginePosition(true);
    SetTimer(g_window, kPositionTimerId, kPositionTimerMs, nullptr);
    bStopRequested = false;
    return 1;
}

void end_record()
{
    if (!bStopRequested)
        UpdateEnginePosition(false);
    close_input();
    KillTimer(g_window, kPositionTimerId);
    post_record();
}

void post_record()
{
    Shell().set_wait_cursor(true);
    LONG const old = Doc.EDSamples;
    DWORD const recorded = WaveHeader.dwBytesRecorded;
    LONG const n = BytesToSamples(*Doc.Sformat, static_cast<LONG>(recorded));
    Doc.EDSamples = n;

    HGLOBAL insert = 0;
    DWORD insert_bytes = 0;
    if (bRecordFormatOk) {
        GlobalUnlock(RecordBuffer);
        insert = RecordBuffer;
        insert_bytes = recorded;
        RecordBuffer = 0;
    } else {
        insert = convert_fallback_recording(WaveHeader.lpData, recorded, n, insert_bytes);
        free_record_buffer();
        restore_format();
        if (!insert) {
            Doc.EDSamples = old; // the sound, its selection and the undo record stay
            Shell().set_wait_cursor(false);
            return;
        }
    }

    if (IsPlainPcm(*Doc.Sformat)) {
        CutSamples(UndoSlot::Replaced, Doc.EDpos, old);
    } else {
        // A compressed sound is replaced whole; nothing of it is kept.
        AllocSamples(0);
        Doc.EDpos = 0;
        UndoRec.UndoReplacedSamples = 0;
    }
    Doc.EDSamples = n;
    if (!insert_recording(insert, n, insert_bytes))
        Doc.EDSamples = 0; // the recording is lost; the undo record inserts nothing

    Shell().reset_view_horizontal();
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_paste;
    UndoRec.UndoPos = Doc.EDpos;
    UndoRec.UndoSamples = Doc.EDSamples;
    if (!Shell().picture_visible())
        Shell().show_document_picture();
    Shell().set_wait_cursor(false);
    EndEdit();
    if (!IsPlainPcm(*Doc.Sformat))
        Doc.Scurpos = 0;
}
