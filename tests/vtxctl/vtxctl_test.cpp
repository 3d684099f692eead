// The control library: registration, the slider, the peak meter, the toggle button and
// the About box.

#include "vtxctl/vtxctl.h"

#include "golden_png.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::host::HeadlessHost;

// Drives the control library through simulated input and sent messages, and checks what the parent
// window hears, what the controls paint and what state they hold. The fixture registers the client
// module, a parent class and the three control classes, then creates the parent, whose procedure
// appends slider messages and WM_COMMAND to a shared list. Tests create children with make(),
// steer them through the host, and pump before they read commands from that list, because those
// are posted. Derived fixtures add a meter whose paints are counted, and a toggle button.
struct Note {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Note> g_notes;
UINT g_slider_message = 0;

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The zero check keeps message number 0 from being recorded as a slider message before the
    // name is registered. Recorded messages end here with 0 and do not reach DefWindowProc.
    if (message == WM_COMMAND || (g_slider_message && message == g_slider_message)) {
        g_notes.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class VtxctlTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::test::ResetWindowManager();
        g_notes.clear();
        app = GetModuleHandle("vtx-client");
        if (!app)
            app = platform::RegisterModule("vtx-client", "/opt/client/client", {});
        ASSERT_NE(app, 0);
        ASSERT_NE(GetModuleHandle("vtxctl"), 0) << "the library registers itself when it is loaded";
        WNDCLASS wc;
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = app;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = "ClientMain";
        ASSERT_NE(RegisterClass(&wc), 0);
        EXPECT_EQ(REGSNDCNTRLCLASS("VtxSlider"), 1);
        EXPECT_EQ(REGPEAKMETERCLASS("VtxMeter"), 1);
        EXPECT_EQ(REGTOGGLEBUTTONCLASS("VtxToggle"), 1);
        // Uses the same name constant as the library, so both sides arrive at the same message
        // number. It must be known before a slider reports, or ParentProc passes the report on to
        // DefWindowProc.
        g_slider_message = RegisterWindowMessage(kSliderMessageName);
        parent = CreateWindow("ClientMain", "Client", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, app, nullptr);
    }
    void TearDown() override { platform::test::ResetWindowManager(); }

    HWND make(char const* cls, DWORD style, int x, int y, int w, int h, int id = 1, char const* text = "")
    {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, static_cast<HMENU>(id), app,
                            nullptr);
    }
    std::vector<LPARAM> slider_values() const
    {
        std::vector<LPARAM> out;
        for (auto const& n : g_notes)
            if (n.message == g_slider_message)
                out.push_back(n.lParam);
        return out;
    }
    COLORREF pixel(HWND window, int x, int y)
    {
        HDC const dc = GetDC(window);
        COLORREF const c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return c;
    }

    HeadlessHost host{1024, 768};
    HINSTANCE app = 0;
    HWND parent = 0;
};

TEST_F(VtxctlTest, RegisteringTwiceRegistersOnceAndUnregisteringReportsIt)
{
    EXPECT_EQ(REGSNDCNTRLCLASS("VtxSlider"), 1);
    EXPECT_EQ(REGTOGGLEBUTTONCLASS("VtxToggle"), 1);
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(app, "vtxslider", &wc)) << "global classes serve every application";
    EXPECT_EQ(wc.style & CS_GLOBALCLASS, CS_GLOBALCLASS);
    EXPECT_EQ(UNREGISTERVTXCTL("VtxSlider"), 1);
    EXPECT_EQ(UNREGISTERVTXCTL("VtxSlider"), 0);
    EXPECT_EQ(UNREGISTERVTXCTL(nullptr), 0);
}

TEST_F(VtxctlTest, AHorizontalSliderTakesItsThumbsHeightAndRunsFromZeroTo255)
{
    // The width of 109 gives a travel of 100 pixels: half the thumb is 4, and 109 - 2 x 4 - 1 =
    // 100.
    HWND const slider = make("VtxSlider", 0, 10, 10, 109, 30);
    RECT r;
    GetClientRect(slider, &r);
    EXPECT_EQ(r.right, 109);
    EXPECT_EQ(r.bottom, 16) << "the height of the thumb, 7 less on each side";
    SendMessage(slider, SETPOS, 51, 0); // 100 x 51 / 255 = 20
    host.move(HeadlessHost::at(slider, 60, 5));
    host.press();
    host.release();
    host.pump();
    EXPECT_TRUE(slider_values().empty()) << "a press off the thumb does nothing";

    // With the thumb's left edge at 20, it takes presses from x = 20 to 27, so 22 hits it and the
    // 60 above did not. The drag then asks for position 20 + 100 - 18 = 102, which is cut to 100,
    // the value 255.
    host.move(HeadlessHost::at(slider, 22, 5));
    host.press();
    host.move(HeadlessHost::at(slider, 300, 5));
    host.release();
    host.pump();
    auto const values = slider_values();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.back(), 255);
    EXPECT_EQ(GetFocus(), slider);
    EXPECT_EQ(static_cast<HWND>(g_notes.back().wParam), slider);
}

TEST_F(VtxctlTest, AVerticalSliderStartsAtTheBottomAndKeysMoveIt)
{
    HWND const slider = make("VtxSlider", VTX_VERTICAL, 10, 10, 20, 109);
    RECT r;
    GetClientRect(slider, &r);
    EXPECT_EQ(r.right, 30) << "the width of the vertical thumb";
    SetFocus(slider);
    struct Step {
        UINT key;
        LPARAM value;
    };
    // range 100, page 16, step 5.
    Step const steps[] = {{VK_HOME, 0}, {VK_UP, 12}, {VK_PRIOR, 53}, {VK_END, 255}, {VK_DOWN, 242}, {VK_NEXT, 201},
                          {VK_LEFT, 214}};
    // Each step starts where the last one ended. From the bottom, position 100, Up gives 95 and
    // the value 255 x 5 / 100 = 12; Page Up then gives 79 and 255 x 21 / 100 = 53. Home reports
    // although the thumb is there already, so every step yields exactly one message.
    for (auto const& s : steps) {
        g_notes.clear();
        host.key(s.key);
        host.pump();
        ASSERT_EQ(slider_values().size(), 1u) << s.key;
        EXPECT_EQ(slider_values()[0], s.value) << s.key;
    }
    g_notes.clear();
    host.key('A');
    host.pump();
    EXPECT_TRUE(slider_values().empty()) << "other keys are ignored";
}

// Adds a meter 102 pixels wide, which leaves a length of 100 inside its frame, so a level of 128 /
// 256 comes to 50 pixels.
class MeterTest : public VtxctlTest {
protected:
    void SetUp() override
    {
        VtxctlTest::SetUp();
        meter = make("VtxMeter", 0, 10, 100, 102, 12);
        paints = 0;
        s_meter_proc = SetWindowProc(meter, counting_proc);
    }
    // Static because a window procedure is a plain function pointer with no object behind it; the
    // counter and the saved procedure are static for the same reason.
    static LRESULT counting_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_PAINT)
            ++paints;
        return CallWindowProc(s_meter_proc, window, message, wParam, lParam);
    }
    // The meter's row 5 as letters: g green, y yellow, r red, '-' anything else.
    std::string lit()
    {
        std::string out;
        for (int x = 0; x < 102; ++x) {
            COLORREF const c = pixel(meter, x, 5);
            out += c == RGB(0, 255, 0) ? 'g' : c == RGB(255, 255, 0) ? 'y' : c == RGB(255, 0, 0) ? 'r' : '-';
        }
        return out;
    }
    HWND meter = 0;
    static inline int paints = 0;
    static inline WNDPROC s_meter_proc = nullptr;
};

TEST_F(MeterTest, HalfALevelLightsGreenThenYellow)
{
    // SETPEAK paints before it returns, so lit() can read the row without pumping. The lit length
    // is 128 x 100 / 256 = 50.
    SendMessage(meter, SETPEAK, 128, 0);
    std::string const row = lit();
    // Green from the inner left to 29, yellow from 29 (drawn over green) to 50, both inclusive.
    EXPECT_EQ(row, "-" + std::string(29, 'g') + std::string(22, 'y') + std::string(50, '-')) << row;
    // Red starts where yellow ends, at 204 x 100 / 256 = 79 pixels from the inner edge. The frame
    // adds one column, hence the substring from 80.
    SendMessage(meter, SETPEAK, 999, 0);
    EXPECT_EQ(lit().substr(80, 22), std::string(22, 'r')) << "beyond 256 counts as full";
}

TEST_F(MeterTest, TheSameLevelTwiceRepaintsOnce)
{
    // Carries out any paint still pending from creation, which would otherwise be counted along
    // with the first level.
    UpdateWindow(meter);
    paints = 0;
    SendMessage(meter, SETPEAK, 100, 0);
    SendMessage(meter, SETPEAK, 100, 0);
    EXPECT_EQ(paints, 1);
}

TEST_F(MeterTest, ZoneBoundariesOutsideOneTo255AreIgnored)
{
    // The first two messages carry a boundary just outside the range, the third a zone number that
    // does not exist. The row must then show the built-in ends, 29 and 79.
    SendMessage(meter, SETPEAKZONE, 0, 0);
    SendMessage(meter, SETPEAKZONE, 1, 256);
    SendMessage(meter, SETPEAKZONE, 2, 100);
    SendMessage(meter, SETPEAK, 256, 0);
    std::string const defaults = lit();
    EXPECT_EQ(defaults, "-" + std::string(29, 'g') + std::string(50, 'y') + std::string(22, 'r'));
    SendMessage(meter, SETPEAKZONE, 0, 128); // green to 50
    // A new boundary does not redraw the meter, and sending the same level again would not either,
    // so the test asks for the paint itself.
    InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(meter);
    EXPECT_EQ(lit(), "-" + std::string(50, 'g') + std::string(29, 'y') + std::string(22, 'r'));
}

class ToggleTest : public VtxctlTest {
protected:
    void SetUp() override
    {
        VtxctlTest::SetUp();
        toggle = make("VtxToggle", WS_TABSTOP, 50, 200, 40, 24, 7);
    }
    WORD state() { return static_cast<WORD>(SendMessage(toggle, FBM_GETSTATE, 0, 0)); }
    std::vector<WORD> commands()
    {
        std::vector<WORD> out;
        for (auto const& n : g_notes)
            if (n.message == WM_COMMAND && n.wParam == 7)
                out.push_back(HIWORD(n.lParam));
        return out;
    }
    HWND toggle = 0;
};

TEST_F(ToggleTest, EachClickFlipsAndReportsTheNewState)
{
    host.click(HeadlessHost::at(toggle, 10, 10));
    host.pump();
    EXPECT_EQ(state(), 1);
    host.click(HeadlessHost::at(toggle, 10, 10));
    host.pump();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(commands(), (std::vector<WORD>{1, 0}));

    host.move(HeadlessHost::at(toggle, 10, 10));
    host.press();
    host.move(HeadlessHost::at(toggle, 100, 10));
    host.release();
    host.pump();
    EXPECT_EQ(state(), 0) << "released outside: the state from before the press";
    EXPECT_EQ(commands().back(), 0);
}

TEST_F(ToggleTest, DraggingOutAndBackInStillToggles)
{
    host.move(HeadlessHost::at(toggle, 10, 10));
    host.press();
    host.pump();
    EXPECT_EQ(state(), 1);
    host.move(HeadlessHost::at(toggle, 100, 10));
    host.pump();
    EXPECT_EQ(state(), 0);
    host.move(HeadlessHost::at(toggle, 12, 10));
    host.pump();
    EXPECT_EQ(state(), 0) << "inside again, the face stays as it was";
    host.release();
    host.pump();
    EXPECT_EQ(state(), 1);
}

TEST_F(ToggleTest, TheSpaceBarInvertsAtEveryRepeatAndFocusLossKeepsTheState)
{
    SetFocus(toggle);
    // From up, the three inversions give 1, 0 and 1. They yield one command between them, carrying
    // the last state.
    host.key(VK_SPACE, 2); // three key-downs
    host.pump();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(commands(), (std::vector<WORD>{1}));
    SetFocus(parent);
    EXPECT_EQ(state(), 1);
    SendMessage(toggle, FBM_SETSTATE, 0, 0);
    host.pump();
    EXPECT_EQ(commands().size(), 1u) << "setting the state sends nothing";
    SendMessage(toggle, FBM_SETSTATE, 1, 0);
    EnableWindow(toggle, FALSE);
    EXPECT_EQ(state(), 0) << "disabling brings it up";
}

TEST_F(ToggleTest, UpAndDownFacesMatchTheReference)
{
    HWND const down = make("VtxToggle", 0, 100, 200, 40, 24, 8);
    SendMessage(down, FBM_SETSTATE, 1, 0);
    SetFocus(toggle);
    host.pump();
    golden::ExpectWindowMatches(host, toggle, "vtxctl/toggle_up_focused");
    golden::ExpectWindowMatches(host, down, "vtxctl/toggle_down");
}

TEST_F(VtxctlTest, TheAboutProcedureClearsTheWordItIsPointedAt)
{
    // Starts non-zero so that the clearing shows. The procedure can be called directly, without a
    // dialog, because this message uses neither the window nor wParam.
    WORD word = 0x1234;
    EXPECT_EQ(ABOUTPROC(parent, 0x11EF, 0, reinterpret_cast<LPARAM>(&word)), FALSE);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(ABOUTPROC(parent, 0x11EF, 0, 0), FALSE) << "a null pointer is left alone";
}

TEST_F(VtxctlTest, TheAboutBoxShowsTheNameAndClosesWithOkOrCancel)
{
    for (WPARAM button : {WPARAM{1}, WPARAM{2}}) {
        AboutBoxInfo info{};
        info.size = sizeof info;
        info.hwndOwner = parent;
        std::snprintf(info.name, sizeof info.name, "%s", "Velmora");
        std::string caption, name;
        // ABOUTBOX does not return until the dialog ends, so reading the texts and closing the
        // dialog are scheduled beforehand and run from within its message loop. The locals
        // captured by reference are still alive then.
        platform::host::ScheduleCallback(host.now() + 10, [&] {
            HWND const dialog = GetActiveWindow();
            char text[64] = {};
            GetWindowText(dialog, text, sizeof text);
            caption = text;
            GetWindowText(GetDlgItem(dialog, 103), text, sizeof text);
            name = text;
            PostMessage(dialog, WM_COMMAND, button, 0);
        });
        ABOUTBOX(&info);
        EXPECT_EQ(caption, "About Velmora");
        EXPECT_EQ(name, "Velmora");
    }
}

} // namespace
