// The time ruler: the spacing table, where the ticks fall, and the plain strip of an
// empty sound.

#include "display_fixture.h"

#include "platform/dialog.h"

namespace {

using display_test::DisplayTest;

// Each pair is a visible length and the step it must get. 90000 ms holds exactly six steps of
// 15000, while 89999 ms falls just short and drops to 10000. Lengths of 0 and 5 ms cannot hold six
// steps of 1 and still get 1; 4000000000, too big for a signed 32-bit value, stays on 72000000.
TEST(TimeRulerScaleTest, PicksTheLargestStepOfWhichSixFit)
{
    struct Case {
        DWORD view_ms;
        DWORD step;
    };
    Case const cases[] = {{10000, 1000}, {50, 5},          {5, 1},          {6, 1},           {12, 2},
                          {90000, 15000}, {89999, 10000}, {1500, 250},     {0, 1},           {432000000, 72000000},
                          {4000000000u, 72000000}};
    for (auto const& c : cases)
        EXPECT_EQ(aScale[ChooseScaleIndex(c.view_ms)], c.step) << c.view_ms;
}

class RulerTest : public DisplayTest {
protected:
    COLORREF pixel(int x, int y)
    {
        HDC const dc = GetDC(ruler);
        COLORREF const c = GetPixel(dc, x, y);
        ReleaseDC(ruler, dc);
        return c;
    }
    // A tick is two pixels wide, highlight colour at x and frame colour at x - 1, so x must be at
    // least 1.
    bool tick_at(int x)
    {
        for (int y = 0; y < 3; ++y) // above the labels
            if (pixel(x, y) != ProgramColors.highlightColor || pixel(x - 1, y) != ProgramColors.frameColor)
                return false;
        return true;
    }
    COLORREF const gray = RGB(192, 192, 192);
};

TEST_F(RulerTest, TenSecondsFromZeroTickEverySecond)
{
    load_silence(110250);
    RedrawView();
    EXPECT_EQ(aScale[wTableIndex], 1000u);
    for (int k = 1; k <= 9; ++k)
        EXPECT_TRUE(tick_at(MulDiv32(1000 * k, 419, 10000))) << k;
    // The tenth tick falls at x = 419, one past the last column, so only its left half shows.
    EXPECT_EQ(pixel(418, 0), ProgramColors.frameColor) << "the last tick stands at the right edge";
    EXPECT_EQ(pixel(20, 3), gray);
}

TEST_F(RulerTest, AViewStartingOnAStepHasItsFirstTickOneStepLater)
{
    trackWidth = 10;
    ComputeZoomWidths();
    load_silence(110250); // one second a track pixel
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 1); // track [1, 9]: 1.000 s to 9.000 s
    ASSERT_EQ(SamplesToMs(*Doc.Sformat, DISPStart), 1000);
    EXPECT_EQ(aScale[wTableIndex], 1000u);
    EXPECT_EQ(pixel(0, 0), gray);
    // The view shows 8000 ms, so the step at 2.000 s lands at 1000 * 419 / 8000, about 52.
    EXPECT_TRUE(tick_at(MulDiv32(1000, 419, 8000)));
}

TEST_F(RulerTest, AnEmptySoundShowsTheGrayStripOnly)
{
    // SetUp() has already loaded a sound of no frames.
    RedrawView();
    for (int x = 0; x < 419; x += 7)
        for (int y = 0; y < 17; ++y)
            ASSERT_EQ(pixel(x, y), gray) << x << "," << y;
}

} // namespace
