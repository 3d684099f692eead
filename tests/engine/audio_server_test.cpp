// Plays a tone through the desktop's audio path (SDL2 into a PulseAudio server with a
// null sink) and records the sink's monitor back through the same wave devices.

#include "core/document.h"
#include "engine/engine.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/wave.h"
#include "engine_window.h"
#include "pulse_server.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool g_output_done = false;
bool g_input_done = false;

LRESULT notice_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == MM_WOM_DONE)
        g_output_done = true;
    if (message == MM_WIM_DATA)
        g_input_done = true;
    return DefWindowProc(window, message, wparam, lparam);
}

// A private sound server with a null sink as the default output and its monitor as the
// default input, for the life of the test program.
class AudioServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        ::setenv("SDL_AUDIO_INCLUDE_MONITORS", "1", 1); // the sink's monitor is the input
        s_running = velmora::test::StartPulseServer();
    }

    static void TearDownTestSuite() { velmora::test::StopPulseServer(); }

    void SetUp() override
    {
        if (!s_running)
            GTEST_SKIP() << "no PulseAudio server could be started";
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("sdl");
        window = velmora::test::MakeTestWindow("audio-server-test", "AudioServerNotices", notice_proc, WS_OVERLAPPED);
    }

    void TearDown() override
    {
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("");
    }

    // Dispatches messages in real time until `done` or `seconds` have passed.
    bool wait_for(const bool& done, double seconds)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done && std::chrono::steady_clock::now() < until) {
            MSG message;
            while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done;
    }

    static inline bool s_running = false;
    platform::host::HeadlessHost host{320, 200};
    HWND window = 0;
};

TEST_F(AudioServer, WhatIsPlayedComesBackFromTheSinksMonitor)
{
    constexpr DWORD rate = 44100;
    WAVEFORMATEX const format{1, 1, rate, rate * 2, 2, 16, 0};

    std::vector<std::int16_t> recorded(rate * 3);
    WAVEHDR in_header;
    in_header.lpData = reinterpret_cast<BYTE*>(recorded.data());
    in_header.dwBufferLength = static_cast<DWORD>(recorded.size() * 2);
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    waveInPrepareHeader(in, &in_header, sizeof in_header);
    waveInAddBuffer(in, &in_header, sizeof in_header);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);

    // One second of a 1 kHz tone at half scale.
    std::vector<std::int16_t> tone(rate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(16000 * std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / rate));
    WAVEHDR out_header;
    out_header.lpData = reinterpret_cast<BYTE*>(tone.data());
    out_header.dwBufferLength = static_cast<DWORD>(tone.size() * 2);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    waveOutPrepareHeader(out, &out_header, sizeof out_header);
    auto const started = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutWrite(out, &out_header, sizeof out_header), MMSYSERR_NOERROR);
    ASSERT_TRUE(wait_for(g_output_done, 10.0));
    auto const played_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    waveOutUnprepareHeader(out, &out_header, sizeof out_header);
    waveOutClose(out);

    wait_for(g_input_done, 0.5);
    waveInReset(in);
    ASSERT_TRUE(wait_for(g_input_done, 5.0));
    waveInUnprepareHeader(in, &in_header, sizeof in_header);
    waveInClose(in);

    // The tone is in the recording: loud, and crossing zero 2000 times a second.
    std::size_t const count = in_header.dwBytesRecorded / 2;
    std::size_t first_loud = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(recorded[i]) > 8000) {
            first_loud = i;
            break;
        }
    }
    ASSERT_LT(first_loud, count) << "nothing of the tone came back";
    std::size_t const window_end = std::min(count, first_loud + rate / 2);
    int crossings = 0;
    for (std::size_t i = first_loud + 1; i < window_end; ++i)
        crossings += (recorded[i - 1] < 0) != (recorded[i] < 0);
    double const per_second = crossings / (static_cast<double>(window_end - first_loud) / rate);
    EXPECT_NEAR(per_second, 2000.0, 200.0);
    RecordProperty("play_seconds", std::to_string(played_for));
    std::printf("playback of 1.000 s took %.3f s from write to done; the tone starts %.1f ms into the recording\n",
                played_for, 1000.0 * static_cast<double>(first_loud) / rate);
}

// A stream opened ahead is the one the next device of its format plays on.
TEST_F(AudioServer, AStreamOpenedAheadIsTheOneAPlayStartsOn)
{
    constexpr DWORD rate = 22050;
    WAVEFORMATEX const format{1, 2, rate, rate * 4, 4, 16, 0};
    platform::test::CloseKeptOutput();
    int const before = platform::test::PlaybackStreamsOpened();
    ASSERT_EQ(waveOutKeepReady(&format), MMSYSERR_NOERROR);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1);
    ASSERT_EQ(waveOutKeepReady(&format), MMSYSERR_NOERROR); // kept, not opened again
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1);

    std::vector<std::int16_t> samples(rate / 10 * 2, 1000);
    WAVEHDR header;
    header.lpData = reinterpret_cast<BYTE*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    HWAVEOUT out = 0;
    g_output_done = false;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    waveOutPrepareHeader(out, &header, sizeof header);
    ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(wait_for(g_output_done, 5.0));
    waveOutUnprepareHeader(out, &header, sizeof header);
    waveOutClose(out);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1);
    platform::test::CloseKeptOutput();
}

// A tone played into the null sink in real time, recorded from the sink's monitor:
// everything the monitor gave between the start and the Stop is in the recording.
TEST_F(AudioServer, ARecordingHoldsTheTimeRecordedItsTailIncluded)
{
    // A player of our own (not the wave devices) keeps the tone going throughout.
    constexpr DWORD tone_rate = 44100;
    std::vector<std::int16_t> tone(tone_rate * 20);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / tone_rate));
    WAVEFORMATEX const tone_format{1, 1, tone_rate, tone_rate * 2, 2, 16, 0};
    WAVEHDR out_header;
    out_header.lpData = reinterpret_cast<BYTE*>(tone.data());
    out_header.dwBufferLength = static_cast<DWORD>(tone.size() * 2);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &tone_format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    waveOutPrepareHeader(out, &out_header, sizeof out_header);
    ASSERT_EQ(waveOutWrite(out, &out_header, sizeof out_header), MMSYSERR_NOERROR);
    struct Silence {
        HWAVEOUT out;
        WAVEHDR* header;
        ~Silence()
        {
            waveOutReset(out);
            waveOutUnprepareHeader(out, header, sizeof *header);
            waveOutClose(out);
        }
    } const silence{out, &out_header};
    // Until the tone is heard at the monitor.
    for (int i = 0; i < 400; ++i) {
        MMTIME position;
        position.wType = TIME_SAMPLES;
        waveOutGetPosition(out, &position, sizeof position);
        if (position.value > tone_rate / 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    constexpr DWORD rate = 44100;
    WAVEFORMATEX const format{1, 1, rate, rate * 2, 2, 16, 0};
    for (double seconds : {0.5, 1.5}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        g_input_done = false;
        std::vector<std::int16_t> recorded(rate * 10);
        WAVEHDR header;
        header.lpData = reinterpret_cast<BYTE*>(recorded.data());
        header.dwBufferLength = static_cast<DWORD>(recorded.size() * 2);
        HWAVEIN in = 0;
        ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
        waveInPrepareHeader(in, &header, sizeof header);
        waveInAddBuffer(in, &header, sizeof header);
        auto const started = std::chrono::steady_clock::now();
        ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
        bool const never = false;
        wait_for(never, seconds);
        auto const stopped = std::chrono::steady_clock::now();
        waveInReset(in);
        ASSERT_TRUE(wait_for(g_input_done, 5.0));
        waveInUnprepareHeader(in, &header, sizeof header);
        waveInClose(in);

        double const elapsed = std::chrono::duration<double>(stopped - started).count();
        std::size_t const count = header.dwBytesRecorded / 2;
        EXPECT_NEAR(static_cast<double>(count) / rate, elapsed, 0.050);
        // The tail is the tone, to the last sample: it swings through the last 10 ms.
        ASSERT_GT(count, rate / 100);
        int loudest = 0;
        for (std::size_t i = count - rate / 100; i < count; ++i)
            loudest = std::max(loudest, std::abs(static_cast<int>(recorded[i])));
        EXPECT_GT(loudest, 1000);
    }
}

// Auto Repeat through the engine, heard at the sink's monitor: each pass is written to
// the device while the one before plays, so the tone runs on with no silence between
// passes (reopening after each pass left one or two periods of it, 12-25 ms).
TEST_F(AudioServer, AutoRepeatPassesFollowEachOtherWithoutSilence)
{
    constexpr DWORD rate = 44100;
    WAVEFORMATEX const format{1, 1, rate, rate * 2, 2, 16, 0};
    // One hearing of the passes: the longest silence between the first loud sample after
    // Play and the last.
    std::size_t longest = 0;
    auto const hear = [&] {
        std::vector<std::int16_t> recorded(rate * 4);
        WAVEHDR in_header;
        in_header.lpData = reinterpret_cast<BYTE*>(recorded.data());
        in_header.dwBufferLength = static_cast<DWORD>(recorded.size() * 2);
        HWAVEIN in = 0;
        g_input_done = false;
        ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
        waveInPrepareHeader(in, &in_header, sizeof in_header);
        waveInAddBuffer(in, &in_header, sizeof in_header);
        ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);

        // 100 ms of a 1 kHz tone whose every sample is loud.
        Bytes tone;
        for (DWORD i = 0; i < rate / 10; ++i) {
            double const s = std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / rate);
            auto const v = static_cast<std::int16_t>((s >= 0 ? 8000 : -8000) + 8000 * s);
            tone.push_back(static_cast<BYTE>(v & 0xFF));
            tone.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        }
        load_document(pcm_format(1, 16, rate), tone);
        HWND const engine = velmora::test::MakeTestWindow("audio-server-test", "AudioServerEngine",
                                                          velmora::test::EngineWindowProc, WS_OVERLAPPED | WS_VISIBLE);
        SetEngineWindow(engine);
        platform::test::CloseKeptOutput(); // not the stream an earlier test stopped in the middle
        KeepOutputReady();                 // as the program does once it shows the sound
        // Until the monitor is heard: the null sink wakes from its idle blocks of 2 s.
        for (int i = 0; i < 400; ++i) {
            MMTIME position;
            position.wType = TIME_SAMPLES;
            waveInGetPosition(in, &position, sizeof position);
            if (position.value > rate / 10)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A stream just opened stalls once after its first period; a user's click comes later.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bAutoRepeat = true;
        Doc.Scurpos = 0;
        MMTIME at_play;
        at_play.wType = TIME_SAMPLES;
        waveInGetPosition(in, &at_play, sizeof at_play); // what the monitor gave before is not the passes'
        PlayCommand();
        bool const never = false;
        wait_for(never, 1.2);
        StopCommand();
        bAutoRepeat = false;
        EXPECT_EQ(hWaveOut, 0);
        SetEngineWindow(0);
        DestroyWindow(engine);
        reset_document();

        waveInReset(in);
        ASSERT_TRUE(wait_for(g_input_done, 5.0));
        waveInUnprepareHeader(in, &in_header, sizeof in_header);
        waveInClose(in);
        std::size_t const count = in_header.dwBytesRecorded / 2;
        auto const loud = [](std::int16_t v) { return std::abs(v) > 2000; };
        ASSERT_LT(at_play.value, count);
        auto const first = std::find_if(recorded.begin() + at_play.value, recorded.begin() + static_cast<long>(count), loud);
        auto const last = std::find_if(std::make_reverse_iterator(recorded.begin() + static_cast<long>(count)),
                                       recorded.rend(), loud).base();
        ASSERT_GT(last - first, static_cast<long>(rate / 2)) << "the passes were not heard";
        longest = 0;
        std::size_t quiet = 0;
        for (auto it = first; it < last; ++it) {
            quiet = loud(*it) ? 0 : quiet + 1;
            longest = std::max(longest, quiet);
        }
    };
    // A machine too busy to feed the server in time leaves a silence now and then; a gap
    // between passes comes back at every hearing. So the passes are heard up to three times.
    for (int hearing = 0; hearing < 3; ++hearing) {
        hear();
        if (HasFatalFailure() || longest < rate / 1000)
            break;
    }
    if (HasFatalFailure())
        return;
    EXPECT_LT(longest, rate / 1000) << "a silence of " << 1000.0 * static_cast<double>(longest) / rate
                                    << " ms between passes";
}

// After the audio server has gone: the stream opened ahead fails without a word, and Play
// shows the message it always did, also where the stream kept from before died with the
// server.
class AudioServerGone : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        if (!velmora::test::StartPulseServer())
            GTEST_SKIP() << "no PulseAudio server could be started";
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("sdl");
        SetEngineWindow(velmora::test::MakeTestWindow("audio-server-test", "AudioServerGoneEngine",
                                                      velmora::test::EngineWindowProc, WS_OVERLAPPED | WS_VISIBLE));
        load_document(pcm_format(1, 16, 44100), Bytes(8820, 0));
        int const before = platform::test::PlaybackStreamsOpened();
        KeepOutputReady();
        EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1) << "a stream kept from before";
        velmora::test::StopPulseServer();
        ::setenv("PULSE_SERVER", "unix:/nonexistent/velmora-no-server", 1); // and none started in its place
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void TearDown() override
    {
        ::unsetenv("PULSE_SERVER");
        platform::test::CloseKeptOutput();
        SetEngineWindow(0);
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("");
        DocumentTest::TearDown();
    }

    platform::host::HeadlessHost host{320, 200};
};

TEST_F(AudioServerGone, PlayShowsTheMessageItAlwaysShowed)
{
    for (DWORD rate : {44100u, 22050u}) { // the kept stream's format, then another
        SCOPED_TRACE(rate);
        load_document(pcm_format(1, 16, rate), Bytes(rate / 5, 0));
        ASSERT_TRUE(shown_texts().empty());
        KeepOutputReady();
        EXPECT_TRUE(shown_texts().empty());
        PlayCommand();
        EXPECT_EQ(hWaveOut, 0);
        EXPECT_EQ(shown_texts(), std::vector<std::string>{"Cannot open waveform output device."});
        reset_document();
    }
}

} // namespace
