// Plays a tone through the desktop's audio path (SDL2 into a PulseAudio server with a
// null sink) and records the sink's monitor back through the same wave devices.

#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/wave.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string const paths = path;
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t const end = paths.find(':', start);
        std::string const dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

int run(const std::vector<std::string>& words)
{
    pid_t const child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private sound server with a null sink as the default output and its monitor as the
// default input, for the life of the test program.
class AudioServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!on_path("pulseaudio") || !on_path("pactl"))
            return;
        char name[] = "/tmp/velmora-pulse-XXXXXX";
        if (!::mkdtemp(name))
            return;
        s_runtime = name;
        ::chmod(name, 0700);
        ::setenv("XDG_RUNTIME_DIR", name, 1);
        ::setenv("PULSE_RUNTIME_PATH", (std::string{name} + "/pulse").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        ::setenv("SDL_AUDIO_INCLUDE_MONITORS", "1", 1); // the sink's monitor is the input
        int const started = run({"pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                                 "--load=module-null-sink sink_name=velmora_null",
                                 "--load=module-native-protocol-unix", "--log-target=stderr", "--log-level=0"});
        if (started != 0)
            return;
        for (int i = 0; i < 50 && run({"pactl", "info"}) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s_running = run({"pactl", "set-default-sink", "velmora_null"}) == 0 &&
            run({"pactl", "set-default-source", "velmora_null.monitor"}) == 0;
    }

    static void TearDownTestSuite()
    {
        if (!s_runtime.empty()) {
            run({"pulseaudio", "--kill"});
            // The server removes its own socket as it goes, which may race with this.
            std::error_code error;
            for (int i = 0; i < 20 && (fs::remove_all(s_runtime, error), fs::exists(s_runtime)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void SetUp() override
    {
        if (!s_running)
            GTEST_SKIP() << "no PulseAudio server could be started";
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("sdl");
        HINSTANCE instance = GetModuleHandle("audio-server-test");
        if (!instance)
            instance = platform::RegisterModule("audio-server-test", "/opt/velmora/audio-server-test", {});
        WNDCLASS wc;
        wc.lpfnWndProc = notice_proc;
        wc.hInstance = instance;
        wc.lpszClassName = "AudioServerNotices";
        RegisterClass(&wc);
        window = CreateWindow("AudioServerNotices", "", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, instance, nullptr);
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

    static inline std::string s_runtime;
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

} // namespace
