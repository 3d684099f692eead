// The picture dragged out of Velmora's main window onto the windows of other programs on
// a real X server: Velmora with a sound, and two demo programs with Edit menus (one with
// a Paste item, one without), all on a virtual server and a private session bus. The
// test drags with xdotool and reads the demos' logs; the X server's bell notices tell
// whether Velmora beeped.
#include "platform/remote_control.h"
#include "private_bus.h"
#include "x_server.h"
#include "x_session.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include <X11/XKBlib.h>

namespace {

using namespace desktop_test;
using namespace std::chrono_literals;

// One second of an 8-bit mono tone: enough for the picture control to show its picture.
std::string write_tone(std::string const& path)
{
    Bytes samples;
    for (int i = 0; i < 11025; ++i)
        samples.push_back(static_cast<std::uint8_t>(i % 50 < 25 ? 60 : 196));
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 11025), true)) + chunk("data", samples));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}

class PictureDrop : public testing::Test {
protected:
    void SetUp() override
    {
        for (char const* tool : {"Xvfb", "xdotool", "xwininfo", "dbus-daemon", "dbus-send"})
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is not installed";
        // A bus of this test's own, so that no other program's clipboard gets in the way.
        ASSERT_FALSE(velmora::test::EnsureSessionBus(true).empty());
        start_server();
        m_bell = XOpenDisplay(m_display.c_str());
        ASSERT_NE(m_bell, nullptr);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        ASSERT_TRUE(XkbQueryExtension(m_bell, &opcode, &m_xkb_event, &error, &major, &minor));
        XkbSelectEvents(m_bell, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        XSync(m_bell, False);

        m_dir = testing::TempDir() + "velmora_drop_" + std::to_string(getpid());
        std::filesystem::create_directories(m_dir + "/windows");
        m_paste_log = m_dir + "/paste.log";
        m_other_log = m_dir + "/nopaste.log";
        std::vector<std::string> const env = {"DISPLAY=" + m_display, "VELMORA_HEADLESS", "WAYLAND_DISPLAY",
                                              "SDL_RENDER_DRIVER=software", "VELMORA_AUDIO=null",
                                              "VELMORA_WINDOWS_DIR=" + m_dir + "/windows"};
        // The demos to the right of Velmora's window, which sits at the top left.
        m_pids.push_back(spawn({VELMORA_DESKTOP_DEMO, m_paste_log, "paste", "480", "90"}, env, m_paste_log + ".err"));
        m_pids.push_back(
            spawn({VELMORA_DESKTOP_DEMO, m_other_log, "nopaste", "480", "330"}, env, m_other_log + ".err"));
        m_pids.push_back(spawn({VELMORA_PROGRAM, write_tone(m_dir + "/tone.wav")}, env, m_dir + "/velmora.err"));
        for (char const* title : {"^Velmora Paste Target$", "^Velmora No Paste$", "^Velmora - tone.wav$"})
            ASSERT_TRUE(shown(title)) << "no window " << title << ": " << read_file(m_dir + "/velmora.err");
        m_velmora = window_of("^Velmora - tone.wav$");
    }

    void TearDown() override
    {
        for (pid_t pid : m_pids)
            finish(pid, 3s, true);
        if (m_bell)
            XCloseDisplay(m_bell);
        finish(m_server, 3s, true);
        if (!m_dir.empty()) {
            if (HasFailure())
                for (char const* name : {"/paste.log", "/nopaste.log", "/velmora.err", "/paste.log.err"})
                    std::fprintf(stderr, "%s:\n%s\n", name, read_file(m_dir + name).c_str());
            std::filesystem::remove_all(m_dir);
        }
    }

    void start_server()
    {
        m_display = velmora::test::StartXServer("800x600x24", m_server);
        ASSERT_FALSE(m_display.empty()) << "the X server did not start";
    }

    std::string x(std::string const& command) { return run("env DISPLAY=" + m_display + " " + command); }

    std::string window_of(char const* title)
    {
        std::string const id = x(std::string("xdotool search --name '") + title + "'");
        return id.substr(0, id.find('\n'));
    }

    bool shown(char const* title)
    {
        return eventually([&] {
            std::string const id = window_of(title);
            return !id.empty() && x("xwininfo -id " + id).find("IsViewable") != std::string::npos;
        });
    }

    // The desktop place of a window's top-left corner.
    std::pair<int, int> place(std::string const& window)
    {
        std::string const info = x("xwininfo -id " + window);
        auto number = [&](char const* label) {
            auto const at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
        };
        return {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
    }

    // Drags Velmora's picture (the middle of the 32 x 32 square at client (W - 40, 43),
    // under the 18-pixel menu bar) to (to_x, to_y), in steps as a hand would.
    void drag_picture_to(int to_x, int to_y)
    {
        std::string const info = x("xwininfo -id " + m_velmora);
        auto const width = std::atoi(info.c_str() + info.find("Width:") + 6);
        auto const [left, top] = place(m_velmora);
        int const from_x = left + width - 24;
        int const from_y = top + 18 + 59;
        x("xdotool mousemove --sync " + std::to_string(from_x) + " " + std::to_string(from_y) + " mousedown 1");
        for (int step = 1; step <= 6; ++step)
            x("xdotool mousemove --sync " + std::to_string(from_x + (to_x - from_x) * step / 6) + " " +
              std::to_string(from_y + (to_y - from_y) * step / 6));
        std::this_thread::sleep_for(100ms);
        x("xdotool mouseup 1");
    }

    // The bells rung since the server started.
    int bells()
    {
        XSync(m_bell, False);
        while (XPending(m_bell)) {
            XEvent event;
            XNextEvent(m_bell, &event);
            if (event.type == m_xkb_event && reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbBellNotify)
                ++m_bells;
        }
        return m_bells;
    }

    bool logged(std::string const& log, std::string const& line)
    {
        return eventually([&] { return (read_file(log) + "\n").find(line + "\n") != std::string::npos; });
    }

    pid_t m_server = 0;
    std::vector<pid_t> m_pids;
    std::string m_display;
    Display* m_bell = nullptr;
    int m_xkb_event = 0;
    int m_bells = 0;
    std::string m_dir;
    std::string m_paste_log;
    std::string m_other_log;
    std::string m_velmora;
};

// The demos' content areas: the paste target's at (484, 114), the other's at (484, 354),
// each 292 x 172; the root window shows below Velmora's window at the left.
TEST_F(PictureDrop, PastesIntoAnotherProgramsEditMenuAndBeepsOnlyWhereNothingTakesIt)
{
    // On the bare desktop: nothing at all, not even the beep.
    drag_picture_to(200, 500);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(bells(), 0);

    // Back on Velmora's own window: the beep, and nothing posted anywhere.
    auto const [left, top] = place(m_velmora);
    drag_picture_to(left + 200, top + 150);
    EXPECT_TRUE(eventually([&] { return bells() == 1; })) << bells() << " bells";

    // An Edit menu whose only Paste-like item is "Paste &Link": the beep again.
    drag_picture_to(630, 440);
    EXPECT_TRUE(eventually([&] { return bells() == 2; })) << bells() << " bells";

    // The paste target gets its Paste command, without a beep, and finds the whole sound
    // on the clipboard.
    drag_picture_to(630, 200);
    EXPECT_TRUE(logged(m_paste_log, "command 203"));
    EXPECT_TRUE(logged(m_paste_log, "wave 11025"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(bells(), 2);

    // Nothing reached either demo but that one command.
    std::string const paste_log = read_file(m_paste_log);
    EXPECT_EQ(paste_log.find("command"), paste_log.rfind("command")) << paste_log;
    EXPECT_EQ(read_file(m_other_log).find("command"), std::string::npos) << read_file(m_other_log);
}

// The demo container takes the dropped picture as Velmora's whole sound, read from
// Velmora over the session's clipboard.
TEST_F(PictureDrop, TheContainerEmbedsTheDroppedSound)
{
    std::string const me = platform::test::SessionBusName();
    ASSERT_FALSE(me.empty());
    std::vector<std::string> const env = {"DISPLAY=" + m_display, "VELMORA_HEADLESS", "WAYLAND_DISPLAY",
                                          "SDL_RENDER_DRIVER=software", "VELMORA_AUDIO=null",
                                          "VELMORA_WINDOWS_DIR=" + m_dir + "/windows", "VELMORA_TEST_CONTROL=" + me};
    pid_t const container = spawn({VELMORA_CONTAINER}, env, m_dir + "/container.err");
    m_pids.push_back(container);
    ASSERT_TRUE(shown("^Velmora Container")) << read_file(m_dir + "/container.err");
    x("xdotool windowmove --sync " + window_of("^Velmora Container") + " 0 330");
    // Both programs show Velmora's icon on the desktop.
    for (char const* title : {"^Velmora - tone.wav$", "^Velmora Container"})
        EXPECT_NE(x("xprop -id " + window_of(title) + " _NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos)
            << title;
    platform::test::RemoteProgram remote(container);
    ASSERT_TRUE(eventually([&] { return remote.query("objects") == "count=0"; })) << remote.query("objects");

    drag_picture_to(150, 450);
    ASSERT_TRUE(eventually([&] { return remote.query("objects").rfind("count=1", 0) == 0; }))
        << remote.query("objects") << read_file(m_dir + "/container.err");
    // The whole tone: a RIFF image of 11025 one-byte samples and its chunks.
    std::string const answer = remote.query("objects");
    int const native = std::atoi(answer.c_str() + answer.find("native0=") + 8);
    EXPECT_GT(native, 11025);
    EXPECT_EQ(bells(), 0);
}

// What another peer on the session bus can make a program do: paste the clipboard into
// the program's own window at a desktop point, when its Edit menu's Paste is enabled, and
// nothing else. No command number, menu word or window it names is taken.
TEST_F(PictureDrop, APeerCanOnlyHaveAProgramPasteIntoItsWindowAtAPoint)
{
    auto bus = sdbus::createSessionBusConnection();
    std::string const demo = "org.velmora.Program.p" + std::to_string(m_pids[0]);
    std::string const velmora = "org.velmora.Program.p" + std::to_string(m_pids[2]);
    std::string const sound = read_file(m_dir + "/tone.wav");

    // Commands with the menu words that give them, as a peer could once post them: Exit,
    // Reverse, a separator's command 0 (Record), every number up to 511. None is taken.
    struct Words {
        char const* menu;
        char const* item;
    };
    Words const words[] = {{"&Edit", "&Paste"}, {"&File", "E&xit"}, {"", ""}, {"Effect&s", "&Reverse"}};
    int refused = 0, calls = 0;
    for (auto const& [program, title] : {std::pair{demo, "^Velmora Paste Target$"}, {velmora, "^Velmora - tone.wav$"}}) {
        std::uint64_t const window = std::stoull(window_of(title));
        auto proxy = sdbus::createProxy(*bus, program, "/org/velmora/Program");
        for (auto const& w : words) {
            for (std::uint32_t command = 0; command < 512; ++command) {
                ++calls;
                try {
                    bool posted = false;
                    proxy->callMethod("PostCommand")
                        .onInterface("org.velmora.Program")
                        .withArguments(window, std::string(w.menu), std::string(w.item), command)
                        .storeResultsTo(posted);
                } catch (sdbus::Error const&) {
                    ++refused;
                }
            }
            ++calls;
            try {
                bool found = false;
                std::uint32_t command = 0;
                proxy->callMethod("MenuCommand")
                    .onInterface("org.velmora.Program")
                    .withArguments(window, std::string(w.menu), std::string(w.item))
                    .storeResultsTo(found, command);
            } catch (sdbus::Error const&) {
                ++refused;
            }
        }
    }
    EXPECT_EQ(refused, calls);

    auto ask = [&](std::string const& program, char const* method, std::int32_t x, std::int32_t y) {
        bool answer = false;
        sdbus::createProxy(*bus, program, "/org/velmora/Program")
            ->callMethod(method)
            .onInterface("org.velmora.Program")
            .withArguments(x, y)
            .storeResultsTo(answer);
        return answer;
    };
    // Points where the paste target's window is not: the bare desktop, Velmora's window,
    // the other demo, off the desktop.
    auto const [left, top] = place(m_velmora);
    std::pair<std::int32_t, std::int32_t> const elsewhere[] = {
        {200, 500}, {left + 200, top + 150}, {630, 440}, {-5, -5}, {100000, 100000}};
    for (auto const& [x, y] : elsewhere) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_FALSE(ask(demo, "CanPaste", x, y));
        EXPECT_FALSE(ask(demo, "Paste", x, y));
    }
    // The other demo's Edit menu has only "Paste &Link": nothing to paste with.
    EXPECT_FALSE(ask("org.velmora.Program.p" + std::to_string(m_pids[1]), "CanPaste", 630, 440));
    // Velmora has Paste, grayed while the clipboard holds no sound: refused.
    EXPECT_TRUE(ask(velmora, "CanPaste", left + 200, top + 150));
    EXPECT_FALSE(ask(velmora, "Paste", left + 200, top + 150));

    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(m_paste_log).find("command"), std::string::npos) << read_file(m_paste_log);
    EXPECT_EQ(read_file(m_other_log).find("command"), std::string::npos) << read_file(m_other_log);
    int status = 0;
    EXPECT_EQ(waitpid(m_pids[2], &status, WNOHANG), 0) << "Velmora ended";
    EXPECT_FALSE(window_of("^Velmora - tone.wav$").empty()) << "Velmora's sound changed";
    EXPECT_EQ(read_file(m_dir + "/tone.wav"), sound);

    // On the paste target's own window: its own Paste, once.
    EXPECT_TRUE(ask(demo, "CanPaste", 630, 200));
    EXPECT_TRUE(ask(demo, "Paste", 630, 200));
    EXPECT_TRUE(logged(m_paste_log, "command 203"));
    std::string const log = read_file(m_paste_log);
    EXPECT_EQ(log.find("command"), log.rfind("command")) << log;
}

// Every connection a program holds on the session bus answers: a caller never waits for
// a timeout. (Velmora answers on one connection of its own.)
TEST_F(PictureDrop, EveryConnectionOfAProgramAnswers)
{
    auto bus = sdbus::createSessionBusConnection();
    auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    daemon->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
    int connections = 0;
    for (auto const& name : names) {
        if (name.empty() || name[0] != ':')
            continue;
        std::uint32_t pid = 0;
        try {
            daemon->callMethod("GetConnectionUnixProcessID")
                .onInterface("org.freedesktop.DBus")
                .withArguments(name)
                .storeResultsTo(pid);
        } catch (sdbus::Error const&) {
            continue;
        }
        if (pid != static_cast<std::uint32_t>(m_pids[2]))
            continue;
        ++connections;
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(sdbus::createProxy(*bus, name, "/")
                            ->callMethod("Ping")
                            .onInterface("org.freedesktop.DBus.Peer")
                            .withTimeout(std::chrono::seconds(2)));
    }
    EXPECT_EQ(connections, 1);
}

} // namespace
