// Velmora's keyboard on a real X server, without and with a window manager: xdotool
// types and clicks as a user would, and the program's remote control tells what its
// windows hold and what became of the sound.
#include "platform/remote_control.h"
#include "private_bus.h"
#include "wave_builder.h"
#include "x_server.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace desktop_test;
using platform::test::RemoteWindow;

// One second of an 8-bit mono tone at 11025 Hz, labelled "door bell".
void write_tone(std::string const& path)
{
    Bytes samples;
    for (int i = 0; i < 11025; ++i)
        samples.push_back(static_cast<std::uint8_t>(i % 50 < 25 ? 60 : 196));
    Bytes label{'d', 'o', 'o', 'r', ' ', 'b', 'e', 'l', 'l', 0};
    Bytes disp{1, 0, 0, 0}; // a text entry
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 11025), true)) +
                                         chunk("data", samples) + chunk("DISP", disp + label));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// The parameter: whether a window manager runs.
class Keyboard : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        for (char const* tool : {"Xvfb", "xdotool", "xwininfo", "xprop", "dbus-daemon"})
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(velmora::test::EnsureSessionBus(true).empty());
        std::string const me = platform::test::SessionBusName();
        ASSERT_FALSE(me.empty());
        m_display = velmora::test::StartXServer("800x600x24", m_server);
        ASSERT_FALSE(m_display.empty()) << "the X server did not start";
        if (GetParam()) {
            ASSERT_TRUE(velmora::test::StartWindowManager(m_display, m_wm)) << "the window manager did not start";
        }

        m_dir = testing::TempDir() + "velmora_keys_" + std::to_string(getpid());
        std::filesystem::create_directories(m_dir + "/windows");
        write_tone(m_dir + "/tone.wav");
        std::vector<std::string> const env = {"DISPLAY=" + m_display, "VELMORA_HEADLESS", "WAYLAND_DISPLAY",
                                              "SDL_RENDER_DRIVER=software", "VELMORA_AUDIO=null",
                                              "VELMORA_WINDOWS_DIR=" + m_dir + "/windows",
                                              "VELMORA_TEST_CONTROL=" + me};
        m_velmora = spawn({VELMORA_PROGRAM, m_dir + "/tone.wav"}, env, m_dir + "/velmora.err");
        ASSERT_TRUE(eventually([&] {
            std::string const id = x("xdotool search --name '^Velmora - tone.wav$'");
            m_window = id.substr(0, id.find('\n'));
            return !m_window.empty() && x("xwininfo -id " + m_window).find("IsViewable") != std::string::npos;
        })) << read_file(m_dir + "/velmora.err");
        m_remote = std::make_unique<platform::test::RemoteProgram>(m_velmora);
        ASSERT_TRUE(eventually([&] { return m_remote->present() && snvalid() == 11025; }));
        // The window shown last has the keyboard, with a window manager or without.
        ASSERT_TRUE(eventually([&] { return focused() == m_window; })) << focused();
    }

    void TearDown() override
    {
        m_remote.reset();
        finish(m_velmora, 3s, true);
        finish(m_wm, 3s, true);
        finish(m_server, 3s, true);
        if (!m_dir.empty()) {
            if (HasFailure())
                std::fprintf(stderr, "velmora:\n%s\n", read_file(m_dir + "/velmora.err").c_str());
            std::filesystem::remove_all(m_dir);
        }
    }

    std::string x(std::string const& command) { return run("env DISPLAY=" + m_display + " " + command); }
    std::string focused()
    {
        std::string const id = x("xdotool getwindowfocus");
        return id.substr(0, id.find('\n'));
    }
    void keys(std::string const& names) { x("xdotool key " + names); }

    long snvalid()
    {
        std::string const document = m_remote->query("document");
        auto const at = document.find("Snvalid=");
        return at == std::string::npos ? -1 : std::atol(document.c_str() + at + 8);
    }
    bool modified() { return m_remote->query("document").find("bModified=1") != std::string::npos; }

    // The visible top-level window with that text, or one of that class; 0 when none.
    HWND shown(std::string const& text, std::string const& class_name = "")
    {
        for (RemoteWindow const& w : m_remote->windows())
            if (w.visible && (class_name.empty() ? w.text == text : w.class_name == class_name))
                return w.handle;
        return 0;
    }
    bool menu_open() { return shown("", "#32768") != 0; }
    // The text of the first child of `window` of that class.
    std::string child_text(HWND window, std::string const& class_name)
    {
        for (RemoteWindow const& c : m_remote->children(window))
            if (c.class_name == class_name)
                return c.text;
        return "(none)";
    }

    pid_t m_server = 0;
    pid_t m_wm = 0;
    pid_t m_velmora = 0;
    std::string m_display;
    std::string m_dir;
    std::string m_window;
    std::unique_ptr<platform::test::RemoteProgram> m_remote;
};

TEST_P(Keyboard, TheKeyThatPicksAMenuItemIsNotTypedIntoWhatItOpens)
{
    // File > Properties: the label stays the sound's.
    keys("alt+f");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("p");
    HWND properties = 0;
    ASSERT_TRUE(eventually([&] { return (properties = shown("Properties")) != 0; }));
    EXPECT_EQ(child_text(properties, "edit"), "door bell");
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return shown("Properties") == 0; })) << "Escape did not reach the dialog";

    // File > New on a changed sound: the question waits for its answer.
    keys("ctrl+a Delete");
    ASSERT_TRUE(eventually([&] { return snvalid() == 0 && modified(); }));
    keys("alt+f");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("n");
    HWND question = 0;
    EXPECT_TRUE(eventually([&] { return (question = shown("Velmora")) != 0; })) << "no question was asked";
    EXPECT_EQ(shown("Sound Attributes"), 0);
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return shown("Velmora") == 0; }));
    EXPECT_TRUE(modified());
}

TEST_P(Keyboard, EscapeFromAMenuGivesTheKeyboardBackToTheWindow)
{
    // Alt+E; the first Escape closes the popup and leaves the bar; the second leaves the
    // menu. The accelerators work again: Select All and Delete empty the sound.
    keys("alt+e");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("Escape");
    ASSERT_TRUE(eventually([&] { return !menu_open(); }));
    keys("Escape");
    keys("ctrl+a Delete");
    EXPECT_TRUE(eventually([&] { return snvalid() == 0; })) << "the keys after the menu were lost";
    EXPECT_EQ(focused(), m_window);

    // A click on "Edit" (the second item of the bar, at 42 to 87 of its 18-pixel line),
    // then Escape twice; Undo brings the sound back.
    std::string const info = x("xwininfo -id " + m_window);
    int const left = std::atoi(info.c_str() + info.find("Absolute upper-left X:") + 22);
    int const top = std::atoi(info.c_str() + info.find("Absolute upper-left Y:") + 22);
    x("xdotool mousemove --sync " + std::to_string(left + 65) + " " + std::to_string(top + 8) + " click 1");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("Escape");
    ASSERT_TRUE(eventually([&] { return !menu_open(); }));
    keys("Escape ctrl+z");
    EXPECT_TRUE(eventually([&] { return snvalid() == 11025; })) << "the keys after the menu were lost";
    EXPECT_EQ(focused(), m_window);
}

TEST_P(Keyboard, TheKeyboardComesBackToPropertiesWhenSetPictureCloses)
{
    keys("alt+f");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("p");
    ASSERT_TRUE(eventually([&] { return shown("Properties") != 0; }));
    keys("alt+s");
    ASSERT_TRUE(eventually([&] { return shown("Set Picture") != 0; }));
    keys("Escape");
    ASSERT_TRUE(eventually([&] { return shown("Set Picture") == 0; }));
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return shown("Properties") == 0; })) << "Escape did not reach Properties";
    EXPECT_EQ(focused(), m_window);
}

TEST_P(Keyboard, EscapeClosesOpenAfterItsFileTypeListWasUsed)
{
    keys("alt+f");
    ASSERT_TRUE(eventually([&] { return menu_open(); }));
    keys("o");
    HWND open = 0;
    ASSERT_TRUE(eventually([&] { return (open = shown("Open")) != 0; }));
    std::string dialog;
    ASSERT_TRUE(eventually([&] {
        std::string const id = x("xdotool search --onlyvisible --name '^Open$'");
        dialog = id.substr(0, id.find('\n'));
        return !dialog.empty();
    }));
    // "List Files of Type" lies at 12..192, 199..221 of the dialog's client area: a click
    // drops its list, a click on the list's second row chooses a type and closes it.
    std::string const info = x("xwininfo -id " + dialog);
    int const left = std::atoi(info.c_str() + info.find("Absolute upper-left X:") + 22);
    int const top = std::atoi(info.c_str() + info.find("Absolute upper-left Y:") + 22);
    x("xdotool mousemove --sync " + std::to_string(left + 100) + " " + std::to_string(top + 210) + " click 1");
    ASSERT_TRUE(eventually([&] { return shown("", "ComboLBox") != 0; }));
    x("xdotool mousemove --sync " + std::to_string(left + 100) + " " + std::to_string(top + 245) + " click 1");
    ASSERT_TRUE(eventually([&] { return shown("", "ComboLBox") == 0; }));
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return shown("Open") == 0; })) << "Escape did not reach the dialog";
}

// A file manager's drag of one file onto the point (x, y) of the desktop: it holds the
// pointer while it drags, offers the file as a URI list and drops it there.
bool drag_file_onto(std::string const& display_name, unsigned long target, int x, int y, std::string const& path)
{
    Display* d = XOpenDisplay(display_name.c_str());
    if (!d)
        return false;
    auto atom = [&](char const* name) { return XInternAtom(d, name, False); };
    Window const root = DefaultRootWindow(d);
    Window const source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, source, StructureNotifyMask);
    XMapWindow(d, source);
    XSync(d, False);
    XGrabPointer(d, source, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XWarpPointer(d, None, root, 0, 0, 0, 0, x, y);
    XSetSelectionOwner(d, atom("XdndSelection"), source, CurrentTime);
    auto send = [&](char const* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    bool finished = false;
    bool dropped = false;
    auto const end = Clock::now() + kWait;
    while (!finished && Clock::now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus") && !dropped) {
                dropped = true;
                send("XdndDrop", 0, CurrentTime, 0, 0);
            } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                finished = true;
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent const& r = e.xselectionrequest;
                std::string const uri = "file://" + path + "\r\n";
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<unsigned char const*>(uri.data()), static_cast<int>(uri.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    XUngrabPointer(d, CurrentTime);
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return finished;
}

// Dropped anywhere on the main window, on a child that takes no files as on the view,
// a file opens: the nearest window that takes files gets the list.
TEST_P(Keyboard, AFileDroppedAnywhereOnTheWindowOpens)
{
    std::string const info = x("xwininfo -id " + m_window);
    int const left = std::atoi(info.c_str() + info.find("Absolute upper-left X:") + 22);
    int const top = std::atoi(info.c_str() + info.find("Absolute upper-left Y:") + 22);
    struct Drop {
        char const* name;
        int x;
        int y;
    };
    // The first status line, at (100, 80) of the window with its caption, then the view.
    for (Drop const& drop : {Drop{"status.wav", 200, 130}, Drop{"view.wav", 200, 250}}) {
        SCOPED_TRACE(drop.name);
        write_tone(m_dir + "/" + drop.name);
        // The pointer already rests where the file manager drops: the drop is the last
        // thing the program hears of.
        x("xdotool mousemove --sync " + std::to_string(left + drop.x) + " " + std::to_string(top + drop.y));
        ASSERT_TRUE(drag_file_onto(m_display, std::stoul(m_window), left + drop.x, top + drop.y,
                                   m_dir + "/" + drop.name));
        std::string const title = "Velmora - " + std::string(drop.name) + "\n";
        EXPECT_TRUE(eventually([&] { return x("xdotool getwindowname " + m_window) == title; }))
            << x("xdotool getwindowname " + m_window);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, Keyboard, testing::Values(false, true),
                         [](testing::TestParamInfo<bool> const& param) {
                             return param.param ? "WithWindowManager" : "WithoutWindowManager";
                         });

} // namespace
