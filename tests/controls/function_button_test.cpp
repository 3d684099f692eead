// The program's push buttons: a press released over the button sends one command, the
// space bar too; drag-out, focus loss and disabling cancel; kind 2 is never painted.

#include "controls_fixture.h"
#include "golden_png.h"

namespace {

using controls_test::ControlsTest;
using controls_test::g_commands;
using platform::host::HeadlessHost;

// Two neighbouring buttons with ids 0 and 1; play mainly serves as somewhere for the focus to go.
// Their faces are 48 by 25 pixels, so a point with x 80 is outside.
class ButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        record = make("sbutton", "#Record", WS_TABSTOP, 4, 227, 48, 25, 0);
        play = make("sbutton", "#Play", WS_TABSTOP, 56, 227, 48, 25, 1);
        ASSERT_NE(record, 0);
    }
    WORD state(HWND button) { return static_cast<WORD>(SendMessage(button, FBM_GETSTATE, 0, 0)); }
    HWND record = 0, play = 0;
};

TEST_F(ButtonTest, ACreationTextWithHashLoadsTheBitmapAndClearsThePrivateFlags)
{
    EXPECT_NE(GetWindowLong(record, FBW_BITMAP) & 0xFFFF, 0);
    // No bitmap has this name, so creation succeeds with a bitmap handle of 0, and the private
    // flags can be checked without one.
    HWND const missing = make("sbutton", "#Nothing", FBS_NOFOCUS | FBS_STRETCH, 108, 227, 48, 25, 2);
    EXPECT_EQ(GetWindowLong(missing, FBW_BITMAP) & 0xFFFF, 0);
    EXPECT_EQ(GetWindowWord(missing, FBW_FLAGS), FBS_NOFOCUS | FBS_STRETCH);
    // The private flags arrive in the style but are kept in the button's own window word, so this
    // byte of the style must be clear afterwards.
    EXPECT_EQ(GetWindowLong(missing, GWL_STYLE) & 0xFF00, 0);
    char text[20];
    GetWindowText(missing, text, sizeof text);
    EXPECT_STREQ(text, "#Nothing") << "the whole text is the caption";
}

TEST_F(ButtonTest, PressAndReleaseInsideSendsOneCommand)
{
    host.click(HeadlessHost::at(record, 20, 10));
    host.pump();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, 0);
    EXPECT_EQ(g_commands[0].window, record);
    EXPECT_EQ(g_commands[0].code, 0);
    EXPECT_EQ(state(record), 0);
    EXPECT_EQ(GetFocus(), record);
}

TEST_F(ButtonTest, DraggingOutPopsTheFaceUpAndSendsNothing)
{
    host.move(HeadlessHost::at(record, 20, 10));
    host.press();
    host.pump();
    EXPECT_EQ(state(record), 1);
    // The button is still held down, so the face comes up but the press is not over; coming back
    // inside pushes it down again, as the second half shows.
    host.move(HeadlessHost::at(record, 80, 10));
    host.pump();
    EXPECT_EQ(state(record), 0);
    host.release();
    host.pump();
    EXPECT_TRUE(g_commands.empty());

    host.move(HeadlessHost::at(record, 20, 10));
    host.press();
    host.move(HeadlessHost::at(record, 80, 10));
    host.move(HeadlessHost::at(record, 30, 12));
    host.pump();
    EXPECT_EQ(state(record), 1) << "back inside, the face goes down again";
    host.release();
    host.pump();
    EXPECT_EQ(g_commands.size(), 1u);
}

TEST_F(ButtonTest, TheSpaceBarSendsOneCommandUnlessTheFocusLeaves)
{
    SetFocus(record);
    host.key(VK_SPACE, 5);
    host.pump();
    EXPECT_EQ(g_commands.size(), 1u) << "auto-repeat still sends one";

    host.key_down(VK_SPACE);
    host.pump();
    EXPECT_EQ(state(record), 1);
    // Losing the focus ends the press at once, so the key released afterwards finds no pressed
    // button and the count stays at 1.
    SetFocus(play);
    EXPECT_EQ(state(record), 0);
    host.key_up(VK_SPACE);
    host.pump();
    EXPECT_EQ(g_commands.size(), 1u);
}

TEST_F(ButtonTest, SetStateZeroOnAPressedButtonSendsTheCommand)
{
    // The first zero finds the button already up and sends nothing. Only the step from 1 to 0
    // sends the command, which is why the count is 1 and not 2.
    SendMessage(record, FBM_SETSTATE, 0, 0);
    SendMessage(record, FBM_SETSTATE, 1, 0);
    SendMessage(record, FBM_SETSTATE, 0, 0);
    host.pump();
    EXPECT_EQ(g_commands.size(), 1u);
    SendMessage(record, FBM_SETVALUE, 1234, 0);
    EXPECT_EQ(SendMessage(record, FBM_GETVALUE, 0, 0), 1234);
}

TEST_F(ButtonTest, ADisabledButtonIgnoresInputAndComesUp)
{
    SendMessage(record, FBM_SETSTATE, 1, 0);
    // Disabling a pressed button brings it up without a command, unlike setting its state to 0.
    EnableWindow(record, FALSE);
    EXPECT_EQ(state(record), 0);
    host.click(HeadlessHost::at(record, 20, 10));
    SetFocus(record);
    host.key(VK_SPACE);
    host.pump();
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(state(record), 0);
}

TEST_F(ButtonTest, TabHandsTheFocusOn)
{
    SetFocus(record);
    host.key(VK_TAB);
    host.pump();
    ASSERT_EQ(shell.cycled.size(), 1u);
    // The button does not move the focus itself; it passes its own handle to the shell hook, which
    // decides where the focus goes.
    EXPECT_EQ(shell.cycled[0], record);
}

TEST_F(ButtonTest, KindTwoIsNeverPainted)
{
    HWND const hidden = make("sbutton", "#Stop", 2, 200, 100, 48, 25, 5);
    UpdateWindow(hidden);
    // Samples each third pixel across the whole face. All must still show the parent's light gray,
    // so even a thin border or a caption would be likely to be caught.
    for (int y = 0; y < 25; y += 3)
        for (int x = 0; x < 48; x += 3)
            ASSERT_EQ(pixel(hidden, x, y), RGB(192, 192, 192)) << x << "," << y;
    SendMessage(hidden, FBM_SETKIND, 0, 1);
    UpdateWindow(hidden);
    // A point on the left edge, where a push button has its frame, so the frame colour here shows
    // that painting has begun.
    EXPECT_EQ(pixel(hidden, 0, 5), GetSysColor(COLOR_WINDOWFRAME)) << "a push button once its kind is 0";
}

TEST_F(ButtonTest, UpDownFocusedAndDisabledFacesMatchTheReference)
{
    HWND const stop = make("sbutton", "#Stop", WS_TABSTOP, 108, 227, 48, 25, 2);
    HWND const text = make("sbutton", "OK", 1, 160, 227, 48, 25, 6);
    // The states are all set before the one pump, so each face is painted in its final state. Only
    // one window can have the focus, so play shows the focused face while record is held down and
    // stop is disabled.
    SetFocus(play);
    SendMessage(record, FBM_SETSTATE, 1, 0);
    EnableWindow(stop, FALSE);
    host.pump();
    golden::ExpectWindowMatches(host, record, "controls/button_down");
    golden::ExpectWindowMatches(host, play, "controls/button_focused");
    golden::ExpectWindowMatches(host, stop, "controls/button_disabled");
    golden::ExpectWindowMatches(host, text, "controls/button_default_text");
}

} // namespace
