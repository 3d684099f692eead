/*
 * Checks sound output and input through a "null" audio backend on a virtual clock, so a second of
 * sound passes without real waiting. The fixture gives each test a fresh window, and a device
 * opened with CALLBACK_WINDOW reports to it. The notices land in g_notices through the window
 * procedure while the host runs, so a test must call run_for before it looks at them. Format
 * checks use WAVE_FORMAT_QUERY instead and open nothing.
 */
#include "platform/wave.h"

#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Global because a window procedure is a plain function and has no way to the fixture. SetUp
// empties it so notices do not leak between tests.
std::vector<UINT> g_notices;

LRESULT notice_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The output and input notices have consecutive numbers, output first, so one range test
    // covers both directions.
    if (message >= MM_WOM_OPEN && message <= MM_WIM_DATA) {
        g_notices.push_back(message);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

class WaveDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("null");
        platform::test::SetWavePositionUnit(TIME_BYTES);
        g_notices.clear();
        // Looked up first, so that a later SetUp in the same process reuses the module instead of
        // registering the name again.
        HINSTANCE instance = GetModuleHandle("wave-test");
        if (!instance)
            instance = platform::RegisterModule("wave-test", "/opt/velmora/wave-test", {});
        WNDCLASS wc;
        wc.lpfnWndProc = notice_proc;
        wc.hInstance = instance;
        wc.lpszClassName = "WaveNotices";
        RegisterClass(&wc);
        window = CreateWindow("WaveNotices", "", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, instance, nullptr);
    }
    void TearDown() override
    {
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("");
    }

    static WAVEFORMATEX pcm(WORD channels, WORD bits, DWORD rate)
    {
        // Bytes in one frame across all channels: 2 channels of 16 bits give 4, and at 8000 frames
        // a second the byte rate is 32000.
        auto const align = static_cast<WORD>(channels * bits / 8);
        return WAVEFORMATEX{1, channels, rate, rate * align, align, bits, 0};
    }

    // A member, so it is constructed before SetUp creates the window and outlives TearDown.
    platform::host::HeadlessHost host{320, 200};
    HWND window = 0;
};

TEST_F(WaveDevices, OutputPlaysTheBufferOnTheClockAndPostsItsEnd)
{
    WAVEFORMATEX const format = pcm(2, 16, 8000);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<BYTE> data(32000); // one second
    WAVEHDR header;
    header.lpData = data.data();
    header.dwBufferLength = static_cast<DWORD>(data.size());
    // Writing must be refused until the header has been prepared.
    EXPECT_EQ(waveOutWrite(out, &header, sizeof header), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
    // Half of the one-second buffer: 32000 / 2 is 16000 bytes played.
    host.run_for(500);
    MMTIME position;
    waveOutGetPosition(out, &position, sizeof position);
    EXPECT_EQ(position.wType, TIME_BYTES);
    EXPECT_EQ(position.value, 16000u);
    // No time passes between the two reads, so the same position now reads as 16000 / 4 = 4000
    // samples.
    platform::test::SetWavePositionUnit(TIME_SAMPLES);
    waveOutGetPosition(out, &position, sizeof position);
    EXPECT_EQ(position.value, 4000u);
    // The buffer is still in the queue at 500 ms, so neither the device nor the header may be
    // released yet.
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), WAVERR_STILLPLAYING);
    // Brings the clock to 1100 ms, past the buffer's end at 1000 ms.
    host.run_for(600);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    // The close notice is posted, so the loop must run once more before it shows up in the list.
    host.run_for(1);
    EXPECT_EQ(g_notices, (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}));
}

TEST_F(WaveDevices, AResetInputReturnsItsBufferEvenWhenNeverStarted)
{
    WAVEFORMATEX const format = pcm(1, 8, 11025);
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<BYTE> data(11025);
    WAVEHDR header;
    header.lpData = data.data();
    header.dwBufferLength = static_cast<DWORD>(data.size());
    waveInPrepareHeader(in, &header, sizeof header);
    waveInAddBuffer(in, &header, sizeof header);
    // Nothing was started, so the buffer comes back marked done but with zero bytes recorded.
    waveInReset(in);
    host.run_for(1);
    EXPECT_EQ(header.dwBytesRecorded, 0u);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    waveInUnprepareHeader(in, &header, sizeof header);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);

    // A started device that fills its buffer returns it by itself.
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // Clears the done flag and the count left from the first round, which would otherwise blur the
    // second check.
    header = WAVEHDR{};
    header.lpData = data.data();
    header.dwBufferLength = static_cast<DWORD>(data.size());
    waveInPrepareHeader(in, &header, sizeof header);
    waveInAddBuffer(in, &header, sizeof header);
    waveInStart(in);
    // At one byte a frame, 11025 bytes fill in 1000 ms, so 1100 ms is enough for a full buffer.
    host.run_for(1100);
    EXPECT_EQ(header.dwBytesRecorded, 11025u);
    waveInUnprepareHeader(in, &header, sizeof header);
    waveInClose(in);
}

TEST_F(WaveDevices, FormatsTheMapperTakes)
{
    WAVEFORMATEX vtpcm{0xE688, 1, 8000, 4210, 10, 4, 0};
    WAVEFORMATEX const stereo16 = pcm(2, 16, 44100);
    WAVEFORMATEX twelve = pcm(1, 16, 8000);
    // Changed after pcm() has done its sums, so the alignment and byte rate still describe 16
    // bits.
    twelve.wBitsPerSample = 12;
    // A query only asks whether the format would be accepted, so it needs no place for a handle
    // and leaves nothing to close.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &stereo16, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &twelve, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &vtpcm, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &stereo16, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(nullptr, 7, &stereo16, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
    WAVEINCAPS caps;
    EXPECT_EQ(waveInGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
}

} // namespace
