// The desktop host on a real X server: each test starts its own virtual server and the
// demo program on it, acts with xdotool, and checks the demo's log, the window's
// properties and a screenshot of the server.
#include "pulse_server.h"
#include "x_server.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// A screenshot of the whole X server, read from the window dump format.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }

    static std::optional<Screenshot> take(std::string const& display)
    {
        std::string const dump = run("env DISPLAY=" + display + " xwd -root -silent");
        auto field = [&](int i) -> std::uint32_t {
            auto const* p = reinterpret_cast<unsigned char const*>(dump.data()) + 4 * i;
            return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        };
        if (dump.size() < 100)
            return std::nullopt;
        std::uint32_t const header = field(0), format = field(2), width = field(4), height = field(5);
        std::uint32_t const byte_order = field(7), bits = field(11), line = field(12);
        std::uint32_t const red = field(14), green = field(15), blue = field(16), colors = field(19);
        std::size_t const start = header + static_cast<std::size_t>(colors) * 12;
        // 24-bit servers may pack three bytes a pixel.
        std::uint32_t const step = bits / 8;
        if (format != 2 || (step != 3 && step != 4) || line < width * step ||
            start + static_cast<std::size_t>(line) * height > dump.size())
            return std::nullopt;
        Screenshot s;
        s.width = static_cast<int>(width);
        s.height = static_cast<int>(height);
        s.rgb.resize(static_cast<std::size_t>(width) * height);
        auto channel = [](std::uint32_t v, std::uint32_t mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return (v >> shift) & 0xFF;
        };
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                auto const* p = reinterpret_cast<unsigned char const*>(dump.data()) + start + y * line + x * step;
                std::uint32_t v = 0;
                for (std::uint32_t k = 0; k < step; ++k)
                    v |= std::uint32_t{p[byte_order == 0 ? k : step - 1 - k]} << (8 * k);
                s.rgb[y * width + x] = (channel(v, red) << 16) | (channel(v, green) << 8) | channel(v, blue);
            }
        }
        return s;
    }
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::string demo_log_path(char const* name)
{
    return testing::TempDir() + "velmora_desktop_" + name + "_" + std::to_string(getpid()) + ".log";
}

TEST(DesktopStart, WithoutDisplayOrHeadlessSettingSaysSoAndExits)
{
    std::string const log = demo_log_path("nodisplay");
    std::string const err = log + ".err";
    pid_t pid = spawn({VELMORA_DESKTOP_DEMO, log}, {"DISPLAY", "WAYLAND_DISPLAY", "VELMORA_HEADLESS"}, err);
    EXPECT_EQ(finish(pid, kWait), 2);
    EXPECT_NE(read_file(err).find("VELMORA_HEADLESS=1"), std::string::npos) << read_file(err);

    pid = spawn({VELMORA_DESKTOP_DEMO, log}, {"DISPLAY", "WAYLAND_DISPLAY", "VELMORA_HEADLESS=1"}, err);
    EXPECT_EQ(finish(pid, kWait), 0);
    EXPECT_NE(read_file(log).find("ready headless"), std::string::npos);
    std::remove(log.c_str());
    std::remove(err.c_str());
}

// A tree of its own under the build folder named `name`, holding `files`: for each, the file
// to copy and its place in the tree.
std::filesystem::path program_tree(std::string const& name,
                                   std::vector<std::pair<std::filesystem::path, std::string>> const& files)
{
    namespace fs = std::filesystem;
    fs::path const root = fs::path(VELMORA_TEST_BUILD_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto const& [from, to] : files) {
        fs::create_directories((root / to).parent_path());
        fs::copy_file(from, root / to);
    }
    return root;
}

// The desktop library lies beside the platform library; a program whose desktop library
// is missing or damaged cannot show a window and says why, as any start that cannot go on.
TEST(DesktopStart, WithoutItsDesktopLibraryTheProgramSaysWhyAndEnds)
{
    namespace fs = std::filesystem;
    fs::path const lib = VELMORA_LIB_DIR;
    fs::path const root = program_tree("no-desktop-library", {{VELMORA_PROGRAM, "bin/velmora"},
                                                              {lib / "libvelmora-platform.so", "lib/libvelmora-platform.so"},
                                                              {lib / "libvtxctl.so", "lib/libvtxctl.so"}});
    std::string const err = (root / "err").string();
    struct Case {
        char const* what;
        std::string library_bytes; // empty: no library at all
    };
    for (Case const& c : {Case{"missing", ""}, Case{"not a library", "not a shared object\n"}}) {
        SCOPED_TRACE(c.what);
        if (!c.library_bytes.empty())
            std::ofstream(root / "lib/libvelmora-desktop.so") << c.library_bytes;
        pid_t const pid = spawn({(root / "bin/velmora").string()},
                                {"DISPLAY=:1", "WAYLAND_DISPLAY", "VELMORA_HEADLESS", "VELMORA_AUDIO=null"}, err);
        EXPECT_EQ(finish(pid, kWait), 1);
        std::string const said = read_file(err);
        EXPECT_EQ(said.rfind("velmora: no window can be opened on the desktop (the desktop library cannot be loaded (", 0), 0u)
            << "the program names itself once, first: " << said;
        EXPECT_NE(said.find(root.string() + "/bin/../lib/libvelmora-desktop.so: "), std::string::npos) << said;
        EXPECT_NE(said.find("VELMORA_HEADLESS=1"), std::string::npos) << said;
    }
    fs::remove_all(root);
}

// Text is drawn through the font engine beside the platform library; without it a program
// still runs, its text in the plain cell of a font without a file, and says why once.
TEST(DesktopStart, WithoutTheFontEngineAProgramRunsAndSaysWhy)
{
    namespace fs = std::filesystem;
    // The demo finds its libraries two folders up, as it does in the build tree.
    fs::path const root =
        program_tree("no-font-engine", {{VELMORA_DESKTOP_DEMO, "tests/desktop/desktop_demo"},
                                        {fs::path(VELMORA_LIB_DIR) / "libvelmora-platform.so", "lib/libvelmora-platform.so"}});
    std::string const log = (root / "log").string();
    std::string const err = (root / "err").string();
    pid_t const pid = spawn({(root / "tests/desktop/desktop_demo").string(), log},
                            {"DISPLAY", "WAYLAND_DISPLAY", "VELMORA_HEADLESS=1"}, err);
    EXPECT_EQ(finish(pid, kWait), 0);
    EXPECT_NE(read_file(log).find("ready headless"), std::string::npos);
    std::string const said = read_file(err);
    std::string const why = "velmora: no text can be drawn in its faces: the font engine cannot be loaded (";
    EXPECT_NE(said.find(why), std::string::npos) << said;
    EXPECT_EQ(said.find(why), said.rfind(why)) << "said more than once: " << said;
    fs::remove_all(root);
}

// The program never ends without saying why: an error at start-up, a start for a
// container without its file, a crash.
TEST(ProgramEnd, AnErrorThatEndsTheProgramSaysWhy)
{
    char dir[] = "/tmp/velmora-end-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string const err = std::string(dir) + "/err";
    std::string const blocker = std::string(dir) + "/file";
    std::ofstream(blocker) << "not a directory";
    std::vector<std::string> const headless{"VELMORA_HEADLESS=1", "VELMORA_AUDIO=null", "VELMORA_TEST_CONTROL",
                                            std::string("VELMORA_WINDOWS_DIR=") + dir};
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        std::string said;
    };
    const Case cases[] = {
        {"the registration database cannot be written", {VELMORA_PROGRAM},
         {"VELMORA_WINDOWS_DIR=" + blocker + "/windows"}, "velmora: the registration database cannot be written\n"},
        {"started for a container without its file", {VELMORA_PROGRAM, "-Embedding", "/nonexistent/none.wav"}, {},
         "velmora: File /nonexistent/none.wav not found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = headless;
        env.insert(env.end(), c.env.begin(), c.env.end());
        pid_t const pid = spawn(c.args, env, err);
        EXPECT_EQ(finish(pid, kWait), 1);
        EXPECT_NE(read_file(err).find(c.said), std::string::npos) << read_file(err);
    }

    // A crash: the program says so and still ends by its signal.
    std::string const windows = std::string(dir) + "/crash";
    std::vector<std::string> env = headless;
    env.push_back("VELMORA_WINDOWS_DIR=" + windows);
    // Served to a controller on the session bus, whose connection keeps the headless loop
    // waiting until the signal comes, rather than ending it as one nothing could wake.
    env.push_back("VELMORA_TEST_CONTROL=:1.0");
    pid_t const pid = spawn({VELMORA_PROGRAM}, env, err);
    // The registration database is written after the reports are in place.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(windows + "/registry.txt"); }))
        << read_file(err);
    kill(pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)); // by SIGSEGV, or by a sanitizer's abort after its report
    EXPECT_NE(read_file(err).find("velmora: ended by a memory access fault (SIGSEGV)\n"), std::string::npos)
        << read_file(err);
    std::filesystem::remove_all(dir);
}

// A virtual X server of its own (on a display number the server picks) and the demo on it.
class Desktop : public testing::Test {
protected:
    void SetUp() override
    {
        for (char const* tool : {"Xvfb", "xdotool", "xwd", "xprop", "xwininfo"})
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    void TearDown() override
    {
        if (m_demo > 0) {
            kill(m_demo, SIGTERM);
            finish(m_demo);
        }
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            finish(m_server);
        }
        if (!m_log.empty()) {
            if (HasFailure())
                std::fprintf(stderr, "demo log:\n%s\ndemo errors:\n%s\n", read_file(m_log).c_str(),
                             read_file(m_log + ".err").c_str());
            std::remove(m_log.c_str());
            std::remove((m_log + ".err").c_str());
        }
    }

    // Starts the X server and a program on it: the demo, which logs to its own file, or
    // another program whose main window has the title `title` (an xdotool pattern).
    void start(char const* name, std::vector<std::string> env = {}, char const* screen = "800x600x24",
               std::vector<std::string> program = {}, std::string const& title = "^Velmora Desktop Demo$")
    {
        m_display = velmora::test::StartXServer(screen, m_server);
        ASSERT_FALSE(m_display.empty()) << "the X server did not start";

        m_log = demo_log_path(name);
        env.push_back("DISPLAY=" + m_display);
        env.push_back("VELMORA_HEADLESS");
        env.push_back("WAYLAND_DISPLAY");
        env.push_back("SDL_RENDER_DRIVER=software");
        bool const demo = program.empty();
        if (demo)
            program = {VELMORA_DESKTOP_DEMO, m_log};
        m_demo = spawn(program, env, m_log + ".err");
        if (demo) {
            ASSERT_TRUE(logged("ready")) << read_file(m_log + ".err");
        }
        std::string id;
        ASSERT_TRUE(eventually([&] {
            id = x("xdotool search --name '" + title + "'");
            return !id.empty();
        })) << "no window titled " << title << ": " << read_file(m_log + ".err");
        m_window = id.substr(0, id.find('\n'));
        // Found is not yet shown: input for a window that is not mapped goes nowhere.
        ASSERT_TRUE(eventually([&] { return x("xwininfo -id " + m_window).find("IsViewable") != std::string::npos; }))
            << "the demo's window is never shown";
    }

    std::string x(std::string const& command, int* status = nullptr)
    {
        return run("env DISPLAY=" + m_display + " " + command, status);
    }

    bool logged(std::string const& line)
    {
        return eventually([&] { return (read_file(m_log) + "\n").find(line + "\n") != std::string::npos; });
    }

    Geometry geometry(std::string const& window)
    {
        std::string const info = x("xwininfo -id " + window);
        auto number = [&](char const* label) {
            auto const at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
        };
        return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                number("Height:")};
    }

    // Waits until the screenshot shows `rgb` at (x, y).
    bool shows(int px, int py, std::uint32_t rgb)
    {
        std::uint32_t last = 0;
        bool const ok = eventually([&] {
            auto shot = Screenshot::take(m_display);
            if (!shot || px >= shot->width || py >= shot->height)
                return false;
            last = shot->at(px, py);
            return last == rgb;
        });
        if (!ok)
            ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex << last << ", not " << rgb;
        return ok;
    }

    pid_t m_server = 0;
    pid_t m_demo = 0;
    std::string m_display;
    std::string m_log;
    std::string m_window;
};

// The demo's main window: at (100, 80), 300 x 200 with a thick frame (4), a caption (20)
// and a menu bar (18). On the desktop it shows its menu bar and client area: 292 x 172
// at (104, 104), the client area from y = 122.
constexpr int kLeft = 104;
constexpr int kTop = 104;
constexpr int kClientTop = 122;
constexpr std::uint32_t kGreen = 0x00A000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xC80000;

TEST_F(Desktop, MainWindowShowsItsMenuBarAndClientAtItsPlaceWithItsTitle)
{
    start("window");
    EXPECT_EQ(x("xdotool getwindowname " + m_window), "Velmora Desktop Demo\n");
    Geometry const g = geometry(m_window);
    EXPECT_EQ(g.x, kLeft);
    EXPECT_EQ(g.y, kTop);
    EXPECT_EQ(g.width, 292);
    EXPECT_EQ(g.height, 172);
    shows(kLeft + 100, kClientTop + 100, kGreen);
    shows(kLeft + 20, kClientTop + 20, kBlue);
}

TEST_F(Desktop, ClicksDoubleClicksAndTypingReachTheProgram)
{
    start("input");
    x("xdotool mousemove --sync " + std::to_string(kLeft + 30) + " " + std::to_string(kClientTop + 50));
    x("xdotool click 1");
    EXPECT_TRUE(logged("down 30 50"));
    shows(kLeft + 100, kClientTop + 100, kRed);

    // Two clicks within the double-click time: the second is the double click.
    std::this_thread::sleep_for(600ms);
    x("xdotool click --repeat 2 --delay 100 1");
    EXPECT_TRUE(logged("dblclk 30 50"));

    x("xdotool windowfocus --sync " + m_window);
    x("xdotool type --delay 60 'Hi!'");
    EXPECT_TRUE(logged("char 72"));
    EXPECT_TRUE(logged("char 105"));
    EXPECT_TRUE(logged("char 33"));
    EXPECT_TRUE(eventually([&] { return x("xprop -id " + m_window + " WM_NAME").find("\"Typed: Hi!\"") != std::string::npos; }))
        << x("xprop -id " + m_window + " WM_NAME");
    // Keys come as virtual keys too: the left arrow, and Shift for the "H".
    x("xdotool key Left");
    EXPECT_TRUE(logged("key 37 0"));
    EXPECT_TRUE(logged("key 16 0"));
}

TEST_F(Desktop, MenuOpensAsAPopupAndItsItemSendsTheCommand)
{
    start("menu");
    // "File" in the menu bar, then the first item of its popup just below it.
    x("xdotool mousemove --sync " + std::to_string(kLeft + 12) + " " + std::to_string(kTop + 8) + " click 1");
    std::string popups;
    EXPECT_TRUE(eventually([&] {
        popups = x("xdotool search --onlyvisible --name '^$'");
        return !popups.empty();
    })) << "no popup window appeared";
    // As a user would: onto the item, then the click.
    x("xdotool mousemove --sync " + std::to_string(kLeft + 20) + " " + std::to_string(kTop + 18 + 8));
    std::this_thread::sleep_for(200ms);
    x("xdotool click 1");
    EXPECT_TRUE(logged("command 101"));
}

TEST_F(Desktop, OwnedWindowIsKeptOverItsOwner)
{
    start("owned");
    x("xdotool windowfocus --sync " + m_window);
    x("xdotool key F2");
    ASSERT_TRUE(logged("dialog"));
    std::string dialog;
    ASSERT_TRUE(eventually([&] {
        dialog = x("xdotool search --name '^Demo Dialog$'");
        return !dialog.empty();
    }));
    dialog = dialog.substr(0, dialog.find('\n'));
    char owner[32];
    std::snprintf(owner, sizeof owner, "0x%lx", std::strtoul(m_window.c_str(), nullptr, 10));
    std::string transient;
    EXPECT_TRUE(eventually([&] {
        transient = x("xprop -id " + dialog + " WM_TRANSIENT_FOR");
        return transient.find(owner) != std::string::npos;
    })) << transient;
}

TEST_F(Desktop, ScaledDesktopMagnifiesTheWindowWithCrispPixels)
{
    start("scaled", {"VELMORA_DESKTOP_SCALE=2"});
    Geometry const g = geometry(m_window);
    EXPECT_EQ(g.x, 2 * kLeft);
    EXPECT_EQ(g.y, 2 * kTop);
    EXPECT_EQ(g.width, 2 * 292);
    EXPECT_EQ(g.height, 2 * 172);
    // The blue box starts at client x = 10: desktop pixels 2 * 114 - 1 and 2 * 114 lie on
    // either side of its edge, with nothing blended between them.
    shows(2 * (kLeft + 10) - 1, 2 * (kClientTop + 20), kGreen);
    shows(2 * (kLeft + 10), 2 * (kClientTop + 20), kBlue);
    x("xdotool mousemove --sync " + std::to_string(2 * (kLeft + 30) + 1) + " " +
      std::to_string(2 * (kClientTop + 50) + 1) + " click 1");
    EXPECT_TRUE(logged("down 30 50"));
}

// Velmora itself on the desktop, with the null audio device: its title as the X server
// sees it, a recording made with the Record and Stop buttons, and its playback.
TEST_F(Desktop, VelmoraRecordsAndPlays)
{
    char settings[] = "/tmp/velmora-desktop-settings-XXXXXX";
    ASSERT_NE(mkdtemp(settings), nullptr);
    start("velmora", {"VELMORA_AUDIO=null", std::string{"VELMORA_WINDOWS_DIR="} + settings}, "800x600x24",
          {VELMORA_PROGRAM}, "^Velmora - \\(Untitled\\)$");
    EXPECT_EQ(x("xdotool getwindowname " + m_window), "Velmora - (Untitled)\n");
    Geometry const g = geometry(m_window);
    // The window holds the menu bar (18 pixels) and the client area; the buttons lie at
    // client y 227 to 252, Record at x 4, Play at 56, Stop at 108.
    int const buttons_y = g.y + 18 + 239;
    auto click = [&](int client_x) {
        x("xdotool mousemove --sync " + std::to_string(g.x + client_x) + " " + std::to_string(buttons_y) + " click 1");
    };
    click(28); // Record
    std::this_thread::sleep_for(1200ms);
    click(132); // Stop
    // The recorded tone fills the waveform view (client 6, 97 to 425, 180) with dark columns.
    EXPECT_TRUE(eventually([&] {
        auto shot = Screenshot::take(m_display);
        if (!shot)
            return false;
        int dark = 0;
        int total = 0;
        for (int py = g.y + 18 + 110; py < g.y + 18 + 170; py += 3) {
            for (int px = g.x + 20; px < g.x + 400; px += 3) {
                ++total;
                dark += (shot->at(px, py) & 0xFFFFFF) < 0x404040;
            }
        }
        return dark * 5 > total;
    })) << "no waveform after recording";
    click(80); // Play: the sound plays and the program stays alive
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(waitpid(m_demo, nullptr, WNOHANG), 0);
    EXPECT_EQ(x("xdotool getwindowname " + m_window), "Velmora - (Untitled)\n");

    // The program's icon on its window (the desktop host gives every top-level window of
    // the program the same one).
    EXPECT_NE(x("xprop -id " + m_window + " _NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos);
    std::filesystem::remove_all(settings);
}

// The volume control on a real desktop with a private audio server: the keys the desktop
// delivers reach its first slider, a click on Mute mutes, and what pactl changes shows.
TEST_F(Desktop, VolumeControlTakesTheDesktopsKeysAndClicks)
{
    if (!velmora::test::StartPulseServer())
        GTEST_SKIP() << "no PulseAudio server could be started";
    using velmora::test::ProgramOutput;
    using velmora::test::RunProgram;
    RunProgram({"pactl", "set-sink-volume", velmora::test::kNullSink, "50%"});
    start("gainpad", {}, "800x600x24", {VELMORA_GAINPAD}, "^Volume Control$");
    auto volume = [] { return ProgramOutput({"pactl", "get-sink-volume", velmora::test::kNullSink}); };
    x("xdotool windowfocus --sync " + m_window);
    x("xdotool key End");
    EXPECT_TRUE(eventually([&] { return volume().find(" 0%") != std::string::npos; })) << volume();
    x("xdotool key Home");
    EXPECT_TRUE(eventually([&] { return volume().find(" 100%") != std::string::npos; })) << volume();
    // Tab twice reaches Mute; the space bar presses it.
    x("xdotool key Tab Tab space");
    EXPECT_TRUE(eventually([&] {
        return ProgramOutput({"pactl", "get-sink-mute", velmora::test::kNullSink}).find("yes") != std::string::npos;
    }));
    // The mute button, clicked with the mouse (client 96, 76 and below, under the menu bar),
    // unmutes again.
    Geometry const g = geometry(m_window);
    x("xdotool mousemove --sync " + std::to_string(g.x + 130) + " " + std::to_string(g.y + 18 + 88) + " click 1");
    EXPECT_TRUE(eventually([&] {
        return ProgramOutput({"pactl", "get-sink-mute", velmora::test::kNullSink}).find("no") != std::string::npos;
    }));
    RunProgram({"pactl", "set-sink-volume", velmora::test::kNullSink, "30%"});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waitpid(m_demo, nullptr, WNOHANG), 0);
    velmora::test::StopPulseServer();
}

// On the desktop a start that cannot go on also says why in a message box, and the
// program ends once the user has read it.
TEST_F(Desktop, AStartThatCannotGoOnSaysWhyInAMessageBox)
{
    char dir[] = "/tmp/velmora-desktop-end-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string const blocker = std::string(dir) + "/file";
    std::ofstream(blocker) << "not a directory";
    // Under the leak checker any ending on the desktop reports a few hundred bytes that
    // the desktop's libraries allocated from a module they have unloaded again; the exit
    // status must be the program's own.
    start("endbox",
          {"VELMORA_AUDIO=null", "VELMORA_WINDOWS_DIR=" + blocker + "/windows", "LSAN_OPTIONS=detect_leaks=0"},
          "800x600x24",
          {VELMORA_PROGRAM}, "^Velmora$");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(waitpid(m_demo, nullptr, WNOHANG), 0) << "the program did not wait for the box to be read";
    x("xdotool windowfocus --sync " + m_window);
    x("xdotool key Return");
    EXPECT_EQ(finish(m_demo, kWait), 1);
    m_demo = 0;
    EXPECT_NE(read_file(m_log + ".err").find("velmora: the registration database cannot be written\n"),
              std::string::npos)
        << read_file(m_log + ".err");
    std::filesystem::remove_all(dir);
}

} // namespace
