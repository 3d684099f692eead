// The position slider (jump, drag, clamping to the selection) and the status lines
// (centring, the help line).

#include "controls_fixture.h"
#include "golden_png.h"

#include <cstring>

namespace {

using controls_test::ControlsTest;
using platform::host::HeadlessHost;

// Lays 26400 samples along a 264-pixel track, so one slider step stands for 100 samples in the
// tests below.
class SliderTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        slider = make("SScrollBar", "", WS_TABSTOP, 164, 230, 276, 20, 3);
        trackWidth = static_cast<std::int16_t>(SliderTrackWidth());
        SoundFormat const f = FormatForCompression(COMP_PCM8, false, 11025);
        // The format goes in before the samples, because the size of the block AllocSamples makes
        // depends on it.
        ASSERT_TRUE(SetDocumentFormat(&f, sizeof f));
        ASSERT_TRUE(AllocSamples(26400));
        // The thumb starts free of a selection; a test that wants one sets EDpos, EDSamples and
        // both slider bounds itself.
        Doc.EDSamples = 0;
        SLIDERPOS = 0;
        sliderSelStart = sliderSelEnd = 0;
    }
    void click(int x)
    {
        host.click(HeadlessHost::at(slider, x, 10));
        host.pump();
    }
    HWND slider = 0;
};

TEST_F(SliderTest, AClickOffTheThumbJumpsAndSetsThePosition)
{
    EXPECT_EQ(trackWidth, 264);
    // The thumb lands 6 pixels left of the click: 100 gives 94, hence sample 9400. A click at 275
    // would give 269 and is held to 264, and one at 0 would give -6 and is held to 0.
    click(275);
    EXPECT_EQ(SLIDERPOS, 264);
    EXPECT_EQ(Doc.Scurpos, 26400);
    EXPECT_EQ(GetFocus(), slider);
    click(100);
    EXPECT_EQ(SLIDERPOS, 94);
    EXPECT_EQ(Doc.Scurpos, 9400);
    click(0);
    EXPECT_EQ(SLIDERPOS, 0);
    EXPECT_EQ(Doc.Scurpos, 0);
}

TEST_F(SliderTest, DraggingTheThumbFollowsThePointerAndStopsAtTheEnds)
{
    SetSliderPosition(50);
    host.move(HeadlessHost::at(slider, 55, 10)); // on the thumb, 5 pixels in
    host.press();
    // The pointer counts only from 6 to 270. Moving from 55 to 75 takes the thumb from 50 to 70;
    // -40 then counts as 6, so it goes to 70 - 69 = 1, and 3 counts as 6 again.
    host.move(HeadlessHost::at(slider, 75, 10));
    host.move(HeadlessHost::at(slider, -40, 10));
    host.move(HeadlessHost::at(slider, 3, 10)); // still left of the range: the thumb stays put
    host.release();
    host.pump();
    EXPECT_EQ(SLIDERPOS, 1) << "grabbed one pixel right of the pointer, it stops one pixel from the end";
    EXPECT_EQ(Doc.Scurpos, 100);
    EXPECT_EQ(GetCapture(), 0);

    host.move(HeadlessHost::at(slider, 2, 10));
    host.press();
    // 600 counts as 270, which pushes the thumb to its limit of 264. Coming back to 260 is a step
    // of -10, hence 254; keeping the original grip on the thumb would give 259.
    host.move(HeadlessHost::at(slider, 600, 10));
    host.move(HeadlessHost::at(slider, 260, 10)); // back inside the range: it follows by the difference
    host.release();
    host.pump();
    EXPECT_EQ(SLIDERPOS, 254);
    EXPECT_EQ(Doc.Scurpos, MulDiv32(SLIDERPOS, 26400, 264));
}

TEST_F(SliderTest, WithASelectionTheThumbStaysInsideItAndThePositionIsKept)
{
    Doc.EDpos = 10000;
    Doc.EDSamples = 5000;
    Doc.Scurpos = 10000;
    // The bounds are the selection in slider steps, 10000 / 100 and 15000 / 100. A click at 20
    // asks for 14 and is held at 100; one at 270 asks for 264 and is held at 150.
    sliderSelStart = 100;
    sliderSelEnd = 150;
    click(20);
    EXPECT_EQ(SLIDERPOS, 100);
    click(270);
    EXPECT_EQ(SLIDERPOS, 150);
    EXPECT_EQ(Doc.Scurpos, 10000);

    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    ASSERT_TRUE(SetDocumentFormat(&vtpcm, sizeof vtpcm));
    // Both bounds are still set, yet 20 - 6 = 14 goes through: the format alone lifts the limit.
    click(20);
    EXPECT_EQ(SLIDERPOS, 14) << "a compressed sound's selection does not hold the thumb";
}

TEST_F(SliderTest, AnEmptySoundIgnoresPressesAndTabHandsTheFocusOn)
{
    HWND const other = make("ControlsParent", "", 0, 0, 0, 10, 10, 9);
    // The focus starts elsewhere so that a press which wrongly took it would show.
    SetFocus(other);
    FreeSound();
    click(100);
    EXPECT_EQ(SLIDERPOS, 0);
    EXPECT_EQ(GetFocus(), other);

    SetFocus(slider);
    host.key(VK_TAB);
    host.pump();
    ASSERT_EQ(shell.cycled.size(), 1u);
    EXPECT_EQ(shell.cycled[0], slider);
}

TEST_F(SliderTest, TheSunkenTrackCoversTheSelection)
{
    Doc.EDpos = 10000;
    Doc.EDSamples = 5000;
    sliderSelStart = 100;
    sliderSelEnd = 150;
    SetSliderPosition(120);
    golden::ExpectWindowMatches(host, slider, "controls/slider_selection");
}

class StatusTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        first = make("StatusBar", "", 0, 0, 39, 400, 20, 0);
        second = make("StatusBar", "", 0, 0, 59, 400, 20, 0);
        SetStatusWindows(first, second);
    }
    // The leftmost and rightmost text pixels of a pane (x from `from` to `to`).
    std::pair<int, int> ink(HWND window, int from, int to)
    {
        int left = -1, right = -1;
        for (int x = from; x < to; ++x)
            for (int y = 3; y < 17; ++y)
                if (pixel(window, x, y) == GetSysColor(COLOR_BTNTEXT)) {
                    // Columns are scanned from left to right, so the first hit fixes the left end
                    // and the last hit the right; both stay -1 when no text is drawn.
                    if (left < 0)
                        left = x;
                    right = x;
                }
        return {left, right};
    }
    HWND first = 0, second = 0;
};

TEST_F(StatusTest, ANarrowTextIsCentredAndAWideOneStartsAtThePaneEdge)
{
    SetStatusText(0, "Mono");
    SetStatusText(1, "0.0 sec");
    EXPECT_STREQ(StatusText(0), "Mono");
    auto const [l, r] = ink(first, 6, 198);
    ASSERT_GE(l, 0);
    int const centre = (6 + 198) / 2;
    EXPECT_LE(std::abs((l + r) / 2 - centre), 2) << l << ".." << r;

    SetStatusText(0, "A very long text that cannot fit its pane at all");
    EXPECT_EQ(std::strlen(StatusText(0)), static_cast<std::size_t>(kStatusTextMax));
    // The scan runs to 200, past the limit of 198, so that text spilling over the edge would be
    // found.
    auto const wide = ink(first, 0, 200);
    EXPECT_LE(wide.first, 8);
    EXPECT_LT(wide.second, 198) << "clipped at the pane's right";
}

TEST_F(StatusTest, TheHelpLineShowsUntilTheWindowIsRepainted)
{
    SetStatusText(2, "Mono");
    SetStatusText(3, "11 kHz");
    EXPECT_EQ(HelpStringForCommand(103), 167u);
    EXPECT_EQ(HelpStringForCommand(202), 0u);
    ShowHelpForCommand(103);
    golden::ExpectWindowMatches(host, second, "controls/status_help");
    EndToolbarHelp();
    golden::ExpectWindowMatches(host, second, "controls/status_panes");
    ShowHelpForCommand(103);
    // Setting the text the pane already holds is enough to remove the help line, so the same
    // picture is expected as after EndToolbarHelp.
    SetStatusText(3, "11 kHz");
    golden::ExpectWindowMatches(host, second, "controls/status_panes");
}

} // namespace
