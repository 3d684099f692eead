// The toolbar driven by the pointer: clicks post commands, hovering announces the button
// under the pointer and leaving the toolbar is noticed.
#include "platform/toolbar.h"
#include "wm_support.h"

namespace {

using namespace wmtest;

// A strip of three 16 x 15 images, each filled with one colour: 1 (dark red), 2, 4.
std::string strip_file()
{
    // The header carries the id 252 that CreateToolbar is given, then the width, 3 images of 16
    // pixels making 48, and the 15 rows. Each digit below is one pixel's colour index.
    std::string text = "BITMAP 252 48 15\n";
    for (int row = 0; row < 15; ++row)
        text += std::string(16, '1') + std::string(16, '2') + std::string(16, '4') + "\n";
    return text + "END\n";
}

// Sets up a main window with a toolbar of id 400 and drives it through the headless host. Pointer
// calls only take effect once the message loop is pumped, and what the windows receive is read
// back from g_log.
class ToolbarTest : public WmTest {
protected:
    void SetUp() override
    {
        WmTest::SetUp();
        program = GetModuleHandle("toolbar-test");
        // Looks for the module first, so a test that finds it already registered in this process
        // doesn't register it again. The text is static because the file table holds just a
        // pointer into it, which must not dangle after SetUp returns.
        if (!program) {
            static std::string const text = strip_file();
            platform::ResourceFile const files[] = {{"pictures.txt", text.c_str()}};
            program = platform::RegisterModule("toolbar-test", "/opt/velmora/toolbar-test", files);
        }
        ASSERT_NE(program, 0);
        main = top("Main", 0, 0, 400, 200, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE);
        toolbar = CreateToolbar(main, WS_VISIBLE, 400, 3, program, 252, kButtons, 4);
        ASSERT_NE(toolbar, 0);
        host.pump();
        // Drops the messages of creation, so a test sees only what it causes itself.
        g_log.clear();
    }
    POINT on_button(int index, int dx = 0, int dy = 0)
    {
        // Starts from the middle of the button; dx and dy shift the point, to move within one
        // button.
        RECT const r = platform::toolbar::ButtonRect(toolbar, index);
        return platform::host::HeadlessHost::at(toolbar, (r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + dy);
    }
    // WM_COMMAND messages the main window received: (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> commands()
    {
        // Clicks and hover notices both arrive as WM_COMMAND. A click has the button's command in
        // wParam; a notice has the toolbar's id, 400, there and its code in the high word of
        // lParam.
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (auto const& m : g_log)
            if (m.window == main && m.message == WM_COMMAND)
                out.emplace_back(m.wParam, m.lParam);
        return out;
    }

    // The first field is the image, which differs from the button's index once a separator takes a
    // place: button 2 shows image 1. Tests address buttons by index and expect the command in the
    // second field.
    static constexpr TBBUTTON kButtons[4] = {
        {0, 100, TBSTATE_ENABLED, TBSTYLE_BUTTON},
        {-1, 202, TBSTATE_ENABLED, TBSTYLE_SEP},
        {1, 110, TBSTATE_ENABLED, TBSTYLE_BUTTON},
        {2, 111, TBSTATE_ENABLED, TBSTYLE_BUTTON},
    };
    HINSTANCE program = 0;
    HWND main = 0;
    HWND toolbar = 0;
};

TEST_F(ToolbarTest, SitsAboveTheLineAndRefusesAMissingStrip)
{
    RECT r{};
    GetWindowRect(toolbar, &r);
    POINT origin{0, 0};
    // The window rectangle is in screen coordinates, so the client origin is converted before the
    // tops are compared.
    ClientToScreen(main, &origin);
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(r.top, origin.y);
    EXPECT_EQ(r.bottom - r.top, 27);
    EXPECT_EQ(r.right - r.left, client.right);
    EXPECT_EQ(GetDlgCtrlID(toolbar), 400);
    EXPECT_EQ(GetParent(toolbar), main);
    // Neither a strip id the module lacks nor an invalid parent yields a window; both return 0.
    EXPECT_EQ(CreateToolbar(main, WS_VISIBLE, 401, 3, program, 999, kButtons, 4), 0);
    EXPECT_EQ(CreateToolbar(0x7777, WS_VISIBLE, 401, 3, program, 252, kButtons, 4), 0);
}

TEST_F(ToolbarTest, ClickPostsTheButtonsCommandAndShowsItPressed)
{
    HDC dc = GetDC(toolbar);
    RECT const r = platform::toolbar::ButtonRect(toolbar, 2);
    int const ix = r.left + 4, iy = r.top + 3; // the image's top-left pixel when raised
    // Taken inside the image as a reference for the corner pixel. Image 1 is the strip's second,
    // drawn with digit 2, hence green.
    COLORREF const image = GetPixel(dc, ix + 5, iy + 5);
    EXPECT_EQ(image, RGB(0, 128, 0)) << "image 1 of the strip";
    EXPECT_EQ(GetPixel(dc, ix, iy), image);

    host.move(on_button(2));
    host.press();
    host.pump();
    EXPECT_TRUE(platform::toolbar::IsButtonDrawnPressed(toolbar, 2));
    EXPECT_NE(GetPixel(dc, ix, iy), image) << "the pressed image moves down and right";
    // Pressing shifts the image by one pixel each way, so its corner colour is now found at (ix +
    // 1, iy + 1).
    EXPECT_EQ(GetPixel(dc, ix + 1, iy + 1), image);

    // Off the button the look comes back up; back on it goes down again.
    host.move(on_button(3));
    host.pump();
    EXPECT_FALSE(platform::toolbar::IsButtonDrawnPressed(toolbar, 2));
    host.move(on_button(2, 2, 1));
    host.pump();
    EXPECT_TRUE(platform::toolbar::IsButtonDrawnPressed(toolbar, 2));
    // Clears what the moves logged, so the single command expected below can only come from the
    // release.
    g_log.clear();
    host.release();
    EXPECT_TRUE(commands().empty()) << "nothing before the loop runs";
    host.pump();
    EXPECT_FALSE(platform::toolbar::IsButtonDrawnPressed(toolbar, 2));
    EXPECT_EQ(GetPixel(dc, ix, iy), image);
    ReleaseDC(toolbar, dc);
    ASSERT_EQ(commands().size(), 1u);
    // A click carries the toolbar's handle in the low word and 0 in the high word.
    EXPECT_EQ(commands()[0], std::make_pair(WPARAM{110}, MAKELONG(toolbar, 0)));

    // Pressed on one button and released on another, or a click on the separator: nothing.
    g_log.clear();
    host.move(on_button(0));
    host.press();
    host.move(on_button(3));
    host.release();
    host.click(on_button(1));
    host.pump();
    // The moves may still announce buttons, so the log needn't be empty; but command 100, 111 or
    // 202 here would mean a false click.
    for (auto const& [id, lParam] : commands())
        EXPECT_EQ(id, 400) << "only hover notifications";
}

TEST_F(ToolbarTest, HoverAnnouncesEachButtonAndLeavingTheToolbar)
{
    host.move(on_button(0));
    // Still inside button 0, so it adds no second notice: three moves give two.
    host.move(on_button(0, 3, 2));
    host.move(on_button(2));
    host.pump();
    EXPECT_EQ(commands(), (std::vector<std::pair<WPARAM, LPARAM>>{{400, MAKELONG(100, TBN_BUTTONHOVER)},
                                                                  {400, MAKELONG(110, TBN_BUTTONHOVER)}}));
    g_log.clear();
    // This point lies in the main window, below the 27 pixels of the toolbar.
    host.move(platform::host::HeadlessHost::at(main, 200, 100));
    host.run_for(500);
    // The leave notice has the toolbar's handle in the low word, where a hover notice has the
    // button's command.
    EXPECT_EQ(commands(), (std::vector<std::pair<WPARAM, LPARAM>>{{400, MAKELONG(toolbar, TBN_LEAVE)}}));
    g_log.clear();
    host.run_for(500);
    EXPECT_TRUE(commands().empty()) << "announced once";
    host.move(on_button(0));
    host.pump();
    EXPECT_EQ(commands(), (std::vector<std::pair<WPARAM, LPARAM>>{{400, MAKELONG(100, TBN_BUTTONHOVER)}}))
        << "coming back announces the button again";
}

} // namespace
