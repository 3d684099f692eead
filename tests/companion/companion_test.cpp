// The volume control, the recording control and the mixer in this process, on the
// headless host, against a private PulseAudio server with a null sink: the window is
// driven through scripted input and the server is read and changed with pactl.

#include "companion/companion.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "pulse_server.h"
#include "vtxctl/vtxctl.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace companion;
using namespace velmora::test;
using platform::host::HeadlessHost;

constexpr int kHalfThumb = 4;

// A WAV file with `seconds` of a 440 Hz tone at `amplitude` (0 .. 1 of full scale), mono
// 16-bit at 44100 Hz.
std::string tone_file(double seconds, double amplitude)
{
    std::string const path = testing::TempDir() + "companion_tone_" + std::to_string(getpid()) + ".wav";
    Bytes samples;
    int const count = static_cast<int>(44100 * seconds);
    for (int i = 0; i < count; ++i) {
        double const v = amplitude * 32767.0 * std::sin(2 * 3.14159265358979 * 440.0 * i / 44100.0);
        put16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 16, 44100), true)) + chunk("data", samples));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}

// The percentages pactl reports in a "Volume:" line, channel by channel.
std::vector<int> percentages(std::string const& text)
{
    std::vector<int> out;
    std::size_t const at = text.find("Volume:");
    if (at == std::string::npos)
        return out;
    std::string const line = text.substr(at, text.find('\n', at) - at);
    static std::regex const percent(R"((\d+)%)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), percent); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

std::vector<int> sink_percentages() { return percentages(ProgramOutput({"pactl", "get-sink-volume", kNullSink})); }

// The block of `pactl list sink-inputs` about one stream.
std::string stream_listing(std::uint32_t index)
{
    std::string const all = ProgramOutput({"pactl", "list", "sink-inputs"});
    std::string const head = "Sink Input #" + std::to_string(index) + "\n";
    std::size_t const at = all.find(head);
    if (at == std::string::npos)
        return {};
    std::size_t const next = all.find("Sink Input #", at + head.size());
    return all.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

class Companion : public testing::Test {
protected:
    static void SetUpTestSuite() { s_running = StartPulseServer(); }

    void SetUp() override
    {
        if (!s_running)
            GTEST_SKIP() << "no PulseAudio server could be started";
        // Each test starts from a loud, unmuted output, whatever the one before it left.
        RunProgram({"pactl", "set-sink-volume", kNullSink, "100%"});
        RunProgram({"pactl", "set-sink-mute", kNullSink, "0"});
        platform::test::ResetWindowManager();
        SetMessageSink([this](std::string const& text) { messages.push_back(text); });
    }

    void TearDown() override
    {
        StopCompanion();
        SetMessageSink(nullptr);
        if (m_player > 0) {
            kill(m_player, SIGTERM);
            waitpid(m_player, nullptr, 0);
        }
        platform::test::ResetWindowManager();
    }

    void start(Program program)
    {
        HINSTANCE const instance = RegisterCompanionModule(program);
        ASSERT_NE(instance, 0);
        ASSERT_TRUE(StartCompanion(program, instance, SW_SHOWNORMAL)) << (messages.empty() ? "" : messages.back());
    }

    // Runs the window's loop in real time (the server answers from its own thread) until
    // `done` holds, 10 seconds at most.
    template <typename Done> bool wait_for(Done done, int seconds = 10)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pump();
        return done();
    }

    // The program's own loop: Tab goes to the window's keyboard handling first.
    void pump()
    {
        MSG message;
        while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
            if (HandleTabKey(message))
                continue;
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }

    // The strip of a node of this kind whose title contains `text` (any strip of the kind
    // when `text` is empty).
    std::optional<StripView> strip(NodeKind kind, std::string const& text = {})
    {
        for (StripView const& s : Strips())
            if (s.key.kind == kind && (text.empty() || s.title.find(text) != std::string::npos))
                return s;
        return std::nullopt;
    }

    // Clicks the slider's thumb, which gives it the keyboard, then presses `key`.
    void press_on_slider(HWND slider, int value, UINT key)
    {
        host.click(HeadlessHost::at(slider, value + kHalfThumb, 8));
        host.key(key);
        pump();
    }

    void play(std::string const& file)
    {
        m_player = fork();
        if (m_player == 0) {
            execlp("paplay", "paplay", "--device", kNullSink, file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    static inline bool s_running = false;
    HeadlessHost host{1024, 768};
    std::vector<std::string> messages;
    pid_t m_player = 0;
};

TEST_F(Companion, VolumeControlSetsTheOutputThroughItsSlidersAndFollowsChangesMadeElsewhere)
{
    ASSERT_EQ(RunProgram({"pactl", "set-sink-volume", kNullSink, "40%"}), 0);
    start(Program::VolumeControl);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output).has_value(); })) << StatusText();
    EXPECT_EQ(StatusText(), "Null Output");
    StripView s = *strip(NodeKind::Output);
    ASSERT_EQ(s.sliders.size(), 2u); // the null sink is stereo
    ASSERT_NE(s.lock, 0);
    EXPECT_TRUE(s.locked);
    int const forty = SliderFromVolume(kNormalVolume * 2 / 5);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output)->slider_values == std::vector<int>{forty, forty}; }));

    // Locked: End on the left slider takes both channels to silence, Home to full.
    press_on_slider(s.sliders[0], forty, VK_END);
    ASSERT_TRUE(wait_for([&] { return sink_percentages() == std::vector<int>{0, 0}; })) << sink_percentages().size();
    EXPECT_EQ(strip(NodeKind::Output)->slider_values, (std::vector<int>{0, 0}));
    host.key(VK_HOME);
    ASSERT_TRUE(wait_for([&] { return sink_percentages() == std::vector<int>{100, 100}; }));

    // Unlocked, the right slider alone moves: a drag to the middle sets it near half.
    host.click(HeadlessHost::at(s.lock, 10, 10));
    ASSERT_TRUE(wait_for([&] { return !strip(NodeKind::Output)->locked; }));
    host.drag(HeadlessHost::at(s.sliders[1], 255 + kHalfThumb, 8), HeadlessHost::at(s.sliders[1], 128 + kHalfThumb, 8));
    ASSERT_TRUE(wait_for([&] {
        auto p = sink_percentages();
        return p.size() == 2 && p[0] == 100 && p[1] >= 48 && p[1] <= 52;
    })) << ::testing::PrintToString(sink_percentages());

    // What pactl changes shows on the sliders and the mute toggle.
    ASSERT_EQ(RunProgram({"pactl", "set-sink-volume", kNullSink, "20%", "70%"}), 0);
    int const twenty = SliderFromVolume(kNormalVolume / 5);
    int const seventy = SliderFromVolume(kNormalVolume * 7 / 10);
    EXPECT_TRUE(
        wait_for([&] { return strip(NodeKind::Output)->slider_values == std::vector<int>{twenty, seventy}; }));
    ASSERT_EQ(RunProgram({"pactl", "set-sink-mute", kNullSink, "1"}), 0);
    EXPECT_TRUE(wait_for([&] { return strip(NodeKind::Output)->muted; }));
    EXPECT_EQ(SendMessage(s.mute, FBM_GETSTATE, 0, 0), 1);

    // The mute toggle, clicked, unmutes the device.
    host.click(HeadlessHost::at(s.mute, 10, 10));
    EXPECT_TRUE(wait_for([&] {
        return ProgramOutput({"pactl", "get-sink-mute", kNullSink}).find("no") != std::string::npos;
    }));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Companion, TheKeyboardAloneReachesEverySliderAndToggle)
{
    start(Program::VolumeControl);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output).has_value(); }));
    StripView const s = *strip(NodeKind::Output);
    // The window comes up with the first slider taking the keys.
    EXPECT_EQ(GetFocus(), s.sliders[0]);
    host.key(VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), s.sliders[1]);
    host.key(VK_TAB);
    pump();
    ASSERT_EQ(GetFocus(), s.mute);
    host.key(VK_SPACE);
    EXPECT_TRUE(wait_for([&] {
        return ProgramOutput({"pactl", "get-sink-mute", kNullSink}).find("yes") != std::string::npos;
    }));
    host.key(VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), s.lock);
    host.key(VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), s.sliders[0]); // round again
    host.key_down(VK_SHIFT);
    host.key(VK_TAB);
    host.key_up(VK_SHIFT);
    pump();
    EXPECT_EQ(GetFocus(), s.lock);
}

TEST_F(Companion, BroughtForwardAMinimizedWindowIsRestoredAndActive)
{
    start(Program::RecordingControl);
    ShowWindow(CompanionWindow(), SW_MINIMIZE);
    pump();
    ASSERT_TRUE(IsIconic(CompanionWindow()));
    BringForward();
    pump();
    EXPECT_FALSE(IsIconic(CompanionWindow()));
    EXPECT_EQ(GetActiveWindow(), CompanionWindow());
    EXPECT_EQ(ActivationCount(), 1);
}

TEST_F(Companion, RecordingControlMetersWhatTheInputHearsAndFallsToTheFloorOnSilence)
{
    start(Program::RecordingControl);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Input).has_value(); })) << StatusText();
    EXPECT_EQ(StatusText(), "Monitor of Null Output");
    StripView const s = *strip(NodeKind::Input);
    ASSERT_NE(s.meter, 0);
    // Nothing plays: the meter stays at the floor.
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Input)->meter_level == 0; }));

    play(tone_file(1.5, 0.5));
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Input)->meter_level >= 100; }))
        << strip(NodeKind::Input)->meter_level;
    // The lit part starts green at the meter's inner edge.
    HDC dc = GetDC(s.meter);
    EXPECT_EQ(GetPixel(dc, 2, 6), RGB(0, 255, 0));
    ReleaseDC(s.meter, dc);

    EXPECT_TRUE(wait_for([&] { return strip(NodeKind::Input)->meter_level == 0; }, 15));
    dc = GetDC(s.meter);
    EXPECT_NE(GetPixel(dc, 2, 6), RGB(0, 255, 0));
    ReleaseDC(s.meter, dc);

    // The input's volume follows its slider too.
    press_on_slider(s.sliders[0], strip(NodeKind::Input)->slider_values[0], VK_END);
    EXPECT_TRUE(wait_for([&] {
        return percentages(ProgramOutput({"pactl", "get-source-volume", std::string(kNullSink) + ".monitor"})) ==
            std::vector<int>{0, 0};
    }));
    RunProgram({"pactl", "set-source-volume", std::string(kNullSink) + ".monitor", "100%"});
}

TEST_F(Companion, MixerListsAPlayingStreamWhoseSliderSetsItsVolumeAndChoosesTheDefaultDevice)
{
    ASSERT_EQ(RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=velmora_second"}), 0);
    start(Program::Mixer);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output, "Null Output").has_value(); }));
    play(tone_file(8, 0.3));
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Stream).has_value(); })) << DescribeWindow();
    StripView const stream = *strip(NodeKind::Stream);
    EXPECT_NE(stream.title.find("paplay"), std::string::npos) << stream.title;
    ASSERT_EQ(stream.sliders.size(), 1u);
    EXPECT_EQ(stream.make_default, 0);
    ASSERT_NE(stream.meter, 0);
    EXPECT_TRUE(wait_for([&] { return strip(NodeKind::Stream)->meter_level > 40; }));

    press_on_slider(stream.sliders[0], 255, VK_END);
    EXPECT_TRUE(wait_for([&] { return percentages(stream_listing(stream.key.index)) == std::vector<int>{0}; }))
        << stream_listing(stream.key.index);
    EXPECT_TRUE(wait_for([&] { return strip(NodeKind::Stream)->meter_level == 0; }));

    // Two outputs: the default one is marked, and Default on the other makes it the default.
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output, "Null Output")->is_default; }));
    std::optional<StripView> second;
    ASSERT_TRUE(wait_for([&] {
        for (StripView const& s : Strips())
            if (s.key.kind == NodeKind::Output && !s.is_default)
                second = s;
        return second.has_value();
    }));
    host.click(HeadlessHost::at(second->make_default, 10, 10));
    EXPECT_TRUE(wait_for([&] {
        return ProgramOutput({"pactl", "get-default-sink"}).find("velmora_second") != std::string::npos;
    }));
    RunProgram({"pactl", "set-default-sink", kNullSink});

    // The stream goes when it ends.
    kill(m_player, SIGTERM);
    waitpid(m_player, nullptr, 0);
    m_player = 0;
    EXPECT_TRUE(wait_for([&] { return !strip(NodeKind::Stream).has_value(); }));
}

TEST_F(Companion, AMixerTallerThanTheScreenScrollsToEveryStrip)
{
    std::vector<std::string> modules;
    for (int i = 0; i < 6; ++i) {
        std::string const index = ProgramOutput(
            {"pactl", "load-module", "module-null-sink", "sink_name=velmora_extra" + std::to_string(i)});
        ASSERT_FALSE(index.empty());
        modules.push_back(index.substr(0, index.find('\n')));
    }
    start(Program::Mixer);
    ASSERT_TRUE(wait_for([&] {
        int outputs = 0;
        for (StripView const& s : Strips())
            outputs += s.key.kind == NodeKind::Output;
        return outputs >= 7;
    }));
    HWND const window = CompanionWindow();
    RECT client;
    GetClientRect(window, &client);
    auto top_in_window = [&](HWND control) {
        RECT r;
        GetWindowRect(control, &r);
        POINT p{r.left, r.top};
        ScreenToClient(window, &p);
        return p.y;
    };
    HWND const last = Strips().back().mute;
    ASSERT_GT(top_in_window(last), client.bottom) << "the last strip should start out of sight";
    // The scroll bar at the window's right edge: a click on its lower part pages down,
    // until the last strip is in sight.
    for (int i = 0; i < 10 && top_in_window(last) > client.bottom - 22; ++i) {
        host.click(HeadlessHost::at(window, client.right - 8, client.bottom - 24));
        pump();
    }
    EXPECT_GE(top_in_window(last), 0);
    EXPECT_LE(top_in_window(last), client.bottom - 22);
    // Tab round to the first slider brings it back into sight.
    HWND const first = Strips().front().sliders[0];
    ASSERT_LT(top_in_window(first), 0);
    SetFocus(last);
    for (int i = 0; i < 40 && GetFocus() != first; ++i) {
        host.key(VK_TAB);
        pump();
    }
    ASSERT_EQ(GetFocus(), first);
    EXPECT_GE(top_in_window(first), 0);
    // The wheel over a slider scrolls the window: toward the user is down.
    int const before = top_in_window(first);
    host.wheel(HeadlessHost::at(first, 100, 8), -2);
    pump();
    EXPECT_EQ(top_in_window(first), before - 40);
    for (std::string const& module : modules)
        RunProgram({"pactl", "unload-module", module});
}

TEST_F(Companion, SaysSoWhenTheServerGoesAndComesBackWhenItReturns)
{
    start(Program::VolumeControl);
    ASSERT_TRUE(wait_for([&] { return strip(NodeKind::Output).has_value(); }));
    StopPulseServer();
    EXPECT_TRUE(wait_for([&] { return StatusText() == "The audio server went away. Trying again every few seconds..."; }));
    EXPECT_TRUE(Strips().empty());
    ASSERT_TRUE(StartPulseServer());
    EXPECT_TRUE(wait_for([&] { return strip(NodeKind::Output).has_value(); }, 15)) << StatusText();
    EXPECT_EQ(StatusText(), "Null Output");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Companion, HelpAboutShowsTheControlLibrarysAboutBoxWithTheProgramsName)
{
    start(Program::Mixer);
    std::string caption;
    platform::host::ScheduleCallback(host.now() + 100, [&] {
        char text[128] = {};
        if (HWND const dialog = platform::dialog::ActiveModalDialog())
            GetWindowText(dialog, text, sizeof text);
        caption = text;
        host.key(VK_RETURN);
    });
    // Alt+H opens Help, A its About item; the dialog's own loop runs until Return.
    host.key_down(VK_MENU);
    host.key('H');
    host.key_up(VK_MENU);
    host.key('A');
    pump();
    EXPECT_EQ(caption, "About Mixer");
    EXPECT_EQ(platform::dialog::ActiveModalDialog(), 0);
    EXPECT_TRUE(IsWindow(CompanionWindow()));
}

TEST_F(Companion, WithoutAServerEachShowsOneMessageAndMakesNoWindow)
{
    setenv("PULSE_SERVER", ("unix:" + testing::TempDir() + "no-such-server").c_str(), 1);
    for (Program program : {Program::VolumeControl, Program::RecordingControl, Program::Mixer}) {
        messages.clear();
        EXPECT_FALSE(StartCompanion(program, RegisterCompanionModule(program), SW_SHOWNORMAL, 2000));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("No audio server can be reached"), std::string::npos) << messages[0];
        EXPECT_EQ(CompanionWindow(), 0);
    }
    unsetenv("PULSE_SERVER");
}

TEST(SliderScale, RunsFromSilenceToFullVolumeAndBack)
{
    EXPECT_EQ(VolumeFromSlider(0), 0u);
    EXPECT_EQ(VolumeFromSlider(255), kNormalVolume);
    EXPECT_EQ(VolumeFromSlider(-3), 0u);
    EXPECT_EQ(VolumeFromSlider(300), kNormalVolume);
    EXPECT_EQ(SliderFromVolume(kNormalVolume * 3 / 2), 255); // louder than full shows at the top
    for (int value = 0; value <= 255; ++value)
        EXPECT_EQ(SliderFromVolume(VolumeFromSlider(value)), value);
}

} // namespace
