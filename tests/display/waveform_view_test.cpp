// The waveform view: zoom levels, zoom and pan with the scroll-bar positions it reports,
// the mouse selection with auto-scroll, the rendered columns and the inverted selection.

#include "display_fixture.h"
#include "golden_png.h"

#include "edit/undo.h"
#include "platform/dialog.h"

#include <string>
#include <vector>

namespace {

using display_test::DisplayTest;
using platform::host::HeadlessHost;

// Copies levels 0 to ZoomMax and leaves out the 0 behind them, so a comparison also fails when
// ZoomMax itself is wrong.
std::vector<int> zoom_table()
{
    return std::vector<int>(ZoomWidths, ZoomWidths + ZoomMax + 1);
}

// In these tables each even level is half the even level before it, and an odd half goes up to the
// next even number: 50 gives 26, not 25, and 26 gives 14. An odd level lies between its
// neighbours, as 75 between 100 and 50. The expected return value is the index of the last level,
// so 17 widths give 16.
TEST(ZoomWidthsTest, HalvesAtEvenLevelsAndLiesMidwayAtOddOnes)
{
    struct Case {
        int track;
        std::vector<int> widths;
    };
    Case const cases[] = {
        {400, {400, 300, 200, 150, 100, 75, 50, 38, 26, 20, 14, 11, 8, 6, 4, 3, 2}},
        {328, {328, 246, 164, 123, 82, 62, 42, 32, 22, 17, 12, 9, 6, 5, 4, 2}},
    };
    // The longer table comes first on purpose of coverage: it leaves a 2 at index 16, which the
    // shorter table for 328 has to overwrite with its closing 0.
    for (auto const& c : cases) {
        // ComputeZoomWidths takes the track width from this global, so it has to be set before the
        // call.
        trackWidth = static_cast<std::int16_t>(c.track);
        EXPECT_EQ(ComputeZoomWidths(), static_cast<int>(c.widths.size()) - 1) << c.track;
        EXPECT_EQ(zoom_table(), c.widths) << c.track;
        EXPECT_EQ(ZoomWidths[ZoomMax + 1], 0) << "a 0 follows the last level";
    }
}

// A track of 400 pixels over 8000 samples makes 20 samples a track pixel, which keeps the expected
// ranges and sample counts whole numbers. The range is counted in track pixels, not in samples.
class ZoomTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        trackWidth = 400;
        // The table depends on trackWidth and has to be rebuilt after it changes; otherwise
        // zooming would use the widths of the fixture's own track.
        ComputeZoomWidths();
        load_silence(8000);
    }
    std::pair<int, int> range() const { return {oframeLeft, oframeRight}; }
};

TEST_F(ZoomTest, ZoomingInKeepsTheCentreAndStopsAtTheLastLevel)
{
    // Vertical scroll codes drive the zoom. Level 1 is 300 wide, and keeping the centre at 200
    // gives 50 to 350.
    ScrollView(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(range(), std::make_pair(50, 350));
    ScrollView(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(oframeRight - oframeLeft, 200) << "level 2 shows half the sound";
    EXPECT_EQ(ZoomBar.position, 2);
    EXPECT_TRUE(ZoomBar.enabled);
    // 200 of 400 track pixels over 8000 samples make 4000 visible samples.
    EXPECT_EQ(DISPSamples, 4000);

    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 16);
    EXPECT_EQ(oframeRight - oframeLeft, 2);
    auto const deepest = range();
    // At the last level both the single step and the page step have to leave the level and the
    // range alone.
    ScrollView(WM_VSCROLL, SB_LINEDOWN, 0);
    ScrollView(WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(ZoomIndex, 16);
    EXPECT_EQ(range(), deepest);

    ScrollView(WM_VSCROLL, SB_THUMBTRACK, 3);
    EXPECT_EQ(ZoomIndex, 16) << "only the final thumb position counts";
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 99);
    EXPECT_EQ(ZoomIndex, 16) << "limited to ZoomMax";
}

TEST_F(ZoomTest, ZoomingOutAtLevelZeroDoesNothingAndStaysInsideTheTrack)
{
    // At level 0 there is no wider range to go to, so both ways of zooming out are no-ops.
    ScrollView(WM_VSCROLL, SB_LINEUP, 0);
    ScrollView(WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(ZoomIndex, 0);
    EXPECT_EQ(range(), std::make_pair(0, 400));
    EXPECT_FALSE(PanBar.enabled) << "the whole track is visible";

    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 4); // [150, 250]
    ScrollView(WM_HSCROLL, SB_THUMBPOSITION, 0); // [0, 100]
    EXPECT_EQ(range(), std::make_pair(0, 100));
    // Level 3 is 150 wide. Around the old centre of 50 it would run from -25 to 125, so it is
    // shifted right to start at 0 and keeps its full width.
    ScrollView(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(range(), std::make_pair(0, 150)) << "near the start the range begins at 0";

    ScrollView(WM_HSCROLL, SB_THUMBPOSITION, SCROLL_RANGE);
    EXPECT_EQ(range(), std::make_pair(250, 400));
    EXPECT_EQ(PanBar.position, SCROLL_RANGE);
    // A page step is two levels: from level 3, 150 wide, to level 1, 300 wide. Around the centre
    // of 325 that would end at 475, so it is shifted back to end at 400.
    ScrollView(WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(range(), std::make_pair(100, 400)) << "near the end the range ends at the track's end";
}

TEST_F(ZoomTest, PanningMovesByLinesAndPagesAndReportsThePosition)
{
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 2); // [100, 300], w 200
    struct Step {
        int code;
        int position;
        std::pair<int, int> range;
        int bar;
    };
    // With 200 of 400 pixels visible, a line moves a quarter of the width, 50, and a page half of
    // it, 100. The bar shows the left edge as a share of the 200 pixels it can travel: 150 gives
    // 150 / 200 * 4096 = 3072. Moves that would leave the track stop at its ends, and thumb
    // tracking and the end-of-scroll code change nothing.
    Step const steps[] = {
        {SB_LINEDOWN, 0, {150, 350}, 3072},
        {SB_LINEDOWN, 0, {200, 400}, 4096},
        {SB_LINEDOWN, 0, {200, 400}, 4096},
        {SB_PAGEUP, 0, {100, 300}, 2048},
        {SB_LINEUP, 0, {50, 250}, 1024},
        {SB_PAGEUP, 0, {0, 200}, 0},
        {SB_THUMBPOSITION, 1024, {50, 250}, 1024},
        {SB_THUMBTRACK, 4096, {50, 250}, 1024},
        {SB_ENDSCROLL, 0, {50, 250}, 1024},
    };
    for (auto const& s : steps) {
        ScrollView(WM_HSCROLL, s.code, s.position);
        EXPECT_EQ(range(), s.range) << "code " << s.code;
        EXPECT_TRUE(PanBar.enabled);
        EXPECT_EQ(PanBar.position, s.bar) << "code " << s.code;
    }
    // The last range starts at track pixel 50, and 50 * 20 samples make 1000.
    EXPECT_EQ(DISPStart, 1000);
}

TEST_F(DisplayTest, AnEmptySoundShowsTheCentreLineAndDisablesZoom)
{
    RedrawView();
    EXPECT_FALSE(ZoomBar.enabled);
    // The view is 83 rows high, so row 41 is its middle. One column is enough, as an empty sound
    // has no bars that differ along the view.
    for (int y = 0; y < 83; ++y)
        EXPECT_EQ(view_pixel(200, y), y == 41 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << y;
}

TEST_F(DisplayTest, SelectAllAndSelectionChangedOnAnEmptySoundPutTheSliderAtZero)
{
    // A stale position, so that the 0 below must come from SelectAll and not from the start state.
    SLIDERPOS = 77;
    SelectAll();
    EXPECT_EQ(Doc.EDSamples, 0);
    EXPECT_EQ(SLIDERPOS, 0);
    EXPECT_STREQ(StatusText(0), "Selection: 0.0 sec");
}

TEST_F(DisplayTest, ResetViewStartsOverAndDisablesTheViewForCompressedSound)
{
    load_silence(11025);
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 3);
    // Selection, undo flag and slider are given values that differ from the reset ones, so each
    // check below proves that ResetView wrote them.
    Doc.EDpos = 10;
    Doc.EDSamples = 20;
    bUndoAvailable = true;
    SLIDERPOS = 50;
    ResetView();
    EXPECT_EQ(oframeLeft, 0);
    EXPECT_EQ(oframeRight, trackWidth);
    EXPECT_EQ(ZoomIndex, 0);
    EXPECT_EQ(Doc.EDSamples, 0);
    EXPECT_FALSE(bUndoAvailable);
    EXPECT_EQ(SLIDERPOS, 0);
    EXPECT_TRUE(IsWindowEnabled(view));

    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    // The format is swapped in place, without a new load. ResetView then has to derive the
    // disabled state from the document's current format.
    ASSERT_TRUE(SetDocumentFormat(&vtpcm, sizeof vtpcm));
    ResetView();
    EXPECT_FALSE(IsWindowEnabled(view));
    EXPECT_FALSE(PanBar.enabled);
    EXPECT_FALSE(ZoomBar.enabled);
    RedrawView();
    // Row 41 would hold the black centre line in an enabled view; here it has the button face
    // colour like the disabled area around it.
    EXPECT_EQ(view_pixel(10, 41), GetSysColor(COLOR_BTNFACE));
}

class SelectionTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        load_silence(41900); // 100 samples a view pixel at zoom level 0
        RedrawView();
    }
};

// The pointer's x gives the sample at 100 a pixel: 100 to 250 becomes position 10000 and 15000
// samples. The second drag runs from right to left and has to yield ordered ends, not a negative
// count.
TEST_F(SelectionTest, DraggingEitherWaySelectsTheSameRange)
{
    host.drag(HeadlessHost::at(view, 100, 40), HeadlessHost::at(view, 250, 40));
    host.pump();
    LONG const pos = Doc.EDpos, samples = Doc.EDSamples;
    EXPECT_EQ(pos, 10000);
    EXPECT_EQ(samples, 15000);
    EXPECT_EQ(Doc.Scurpos, 10000);
    EXPECT_STREQ(StatusText(0), "Selection: 1.3 sec");
    EXPECT_FALSE(bDragging);

    host.drag(HeadlessHost::at(view, 250, 40), HeadlessHost::at(view, 100, 40));
    host.pump();
    EXPECT_EQ(Doc.EDpos, pos);
    EXPECT_EQ(Doc.EDSamples, samples);
    EXPECT_EQ(SelStartX, 100);
    EXPECT_EQ(SelEndX, 250);
}

TEST_F(SelectionTest, AClickSelectsNothingAndPutsThePositionAndCaretThere)
{
    // Press and release at one point leave an empty selection, but its position still counts:
    // pixel 123 is sample 12300. The caret stands at the same x, at the top of the view.
    host.click(HeadlessHost::at(view, 123, 10));
    host.pump();
    EXPECT_EQ(Doc.EDSamples, 0);
    EXPECT_EQ(Doc.EDpos, 12300);
    EXPECT_EQ(Doc.Scurpos, 12300);
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_EQ(caret, (POINT{123, 0}));
    EXPECT_STREQ(StatusText(0), "Selection: 0.0 sec");
    EXPECT_EQ(GetFocus(), view);
}

TEST_F(SelectionTest, ADoubleClickSelectsAll)
{
    host.double_click(HeadlessHost::at(view, 50, 10));
    host.pump();
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, 41900);
    // The selection's right end is one past the last pixel: 41900 samples at 100 a pixel make 419.
    EXPECT_EQ(SelEndX, 419);
}

TEST_F(SelectionTest, DraggingPastTheLeftEdgeScrollsAndKeepsTheRightEnd)
{
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 2); // half the track visible, centred
    // The range and the start sample are kept from before the drag, because the expected values
    // below are measured as steps away from them.
    int const left = oframeLeft, width = oframeRight - oframeLeft;
    LONG const start = DISPStart;
    host.move(HeadlessHost::at(view, 200, 40));
    host.press();
    // Moving to 100 first makes a real selection to the left of the press point at 200, so its
    // right end is the fixed one when the pointer leaves the view.
    host.move(HeadlessHost::at(view, 100, 40));
    host.move(HeadlessHost::at(view, -5, 40));
    host.pump();
    // Taken after the pointer has left but before any time passes, so the scroll steps are
    // compared with an unscrolled selection.
    LONG const right_end = Doc.EDpos + Doc.EDSamples;
    EXPECT_TRUE(bAutoScroll);
    // Long enough for one auto-scroll step and too short for a second. One step moves the range by
    // a quarter of its width.
    host.run_for(60);
    EXPECT_EQ(oframeLeft, left - width / 4);
    EXPECT_EQ(Doc.EDpos + Doc.EDSamples, right_end) << "the right end stays";
    // The new left edge is converted from track pixels to samples, then corrected by the rounding
    // difference seen between DISPStart and the same conversion before the scroll. One sample of
    // tolerance covers the rounding of the two conversions.
    EXPECT_NEAR(Doc.EDpos, MulDiv32(oframeLeft, Doc.Snvalid, trackWidth) + (start - MulDiv32(left, Doc.Snvalid, trackWidth)), 1)
        << "the selection reaches the view's new left edge";

    // Far more time than the way to the start needs, so this also checks that further steps stay
    // at 0 and do not move the right end.
    host.run_for(55 * 20);
    EXPECT_EQ(oframeLeft, 0);
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDpos + Doc.EDSamples, right_end);

    host.move(HeadlessHost::at(view, 50, 40));
    host.pump();
    EXPECT_FALSE(bAutoScroll) << "back inside, the timer stops";
    host.release();
    host.pump();
    EXPECT_FALSE(bDragging);
}

TEST_F(SelectionTest, DraggingPastTheRightEdgeKeepsTheLeftEnd)
{
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 2);
    // Starts from the left end of the track, so there is room to scroll to the right.
    ScrollView(WM_HSCROLL, SB_THUMBPOSITION, 0);
    host.move(HeadlessHost::at(view, 100, 40));
    host.press();
    host.move(HeadlessHost::at(view, 500, 40));
    host.pump();
    // In this direction the selection's start is the fixed end, so EDpos itself serves as the
    // anchor.
    LONG const anchor = Doc.EDpos;
    host.run_for(55 * 3);
    EXPECT_EQ(Doc.EDpos, anchor);
    EXPECT_GT(oframeLeft, 0);
    LONG const end = Doc.EDpos + Doc.EDSamples;
    EXPECT_LE(end, Doc.Snvalid);
    // The end follows the visible right edge. The tolerance of 200 samples is two track pixels at
    // 100 samples each.
    EXPECT_NEAR(end, MulDiv32(oframeRight, Doc.Snvalid, trackWidth), 200);
    // Long enough to reach the end of the track and keep trying, which must not push the selection
    // beyond the last valid sample.
    host.run_for(55 * 40);
    EXPECT_EQ(oframeRight, trackWidth);
    EXPECT_LE(Doc.EDpos + Doc.EDSamples, Doc.Snvalid);
    host.release();
    host.pump();
    EXPECT_FALSE(bAutoScroll);
}

TEST_F(SelectionTest, NothingIsSelectedInAnEmptySound)
{
    load_silence(0);
    host.drag(HeadlessHost::at(view, 100, 40), HeadlessHost::at(view, 250, 40));
    host.pump();
    EXPECT_EQ(Doc.EDSamples, 0);
    // The view also does not take the focus here, unlike after a click on a sound with samples.
    EXPECT_NE(GetFocus(), view);
}

// A view 10 pixels wide and 21 high over a track of 10 pixels: each frame covers two columns.
class RenderTest : public DisplayTest {
protected:
    // Replaces the fixture's view by a tiny one whose pixels can be written out as text. The new
    // handle has to be passed to SetViewWindows, since the old window is gone, and the zoom table
    // rebuilt for the new track width.
    void SetUp() override
    {
        DisplayTest::SetUp();
        DestroyWindow(view);
        view = child("wavebox", 20, 97, 10, 21);
        SetViewWindows({main, view, ruler, 0, 0});
        trackWidth = 10;
        ComputeZoomWidths();
    }
    // The view's pixels, '#' black, '.' white, 'b' the selection's blue; rows joined by '|'.
    std::string picture()
    {
        RedrawView();
        std::string out;
        for (int y = 0; y < 21; ++y) {
            if (y)
                out += '|';
            for (int x = 0; x < 10; ++x) {
                COLORREF const c = view_pixel(x, y);
                // A colour outside the expected four becomes '?', so a wrong brush or pen shows up
                // in the text instead of passing as one of them.
                out += c == RGB(0, 0, 0) ? '#' : c == RGB(255, 255, 255) ? '.' : c == RGB(0, 0, 128) ? 'b' : '?';
            }
        }
        return out;
    }
};

TEST_F(RenderTest, ColumnsShowPeakAndTroughAndRepeatWhenFramesAreFewer)
{
    // Values 127, 0, -128, 64, -64: bars of 10 up, none, 10 down, 5 up, 5 down.
    load_pcm8({255, 128, 0, 192, 64});
    std::string const expected = "##........|##........|##........|##........|##........|"
                                 "##....##..|##....##..|##....##..|##....##..|##....##..|"
                                 "##########|"
                                 "....##..##|....##..##|....##..##|....##..##|"
                                 "....##....|....##....|....##....|....##....|....##....|"
                                 "..........";
    // Row 10 is the centre line; the upper bars end above it, the lower ones start on it.
    std::string const got = picture();
    // Each row takes 11 characters, ten pixels and a separator, so this compares the ten rows
    // above the centre line first. A failure then tells the upper bars from the lower ones.
    EXPECT_EQ(got.substr(0, 10 * 11), expected.substr(0, 10 * 11));
    EXPECT_EQ(got, expected);
}

TEST_F(RenderTest, StereoAndSixteenBitFramesAreAveraged)
{
    // 8-bit stereo (0, 255) averages to -1, too small to draw; (255, 255) is 127.
    load_pcm8({0, 255, 0, 255, 255, 255, 255, 255, 128, 128}, true);
    // Row 0 is reached by full peaks alone. Frames 2 and 3 hold (255, 255), and at two columns a
    // frame they fill columns 4 to 7.
    std::string const got = picture();
    EXPECT_EQ(got.substr(0, 10), "....####..");
    // 16-bit stereo: (32767, -32768) averages to 0; (-32768, -32768) is the full trough.
    SoundFormat const f = FormatForCompression(COMP_PCM16, true, 11025);
    load(f, {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::string const wide = picture();
    EXPECT_EQ(wide.substr(0, 10), "..........");
    // Row 15 lies five rows below the centre line, where a full trough still draws. Frame 1 has
    // it, in columns 2 and 3.
    EXPECT_EQ(wide.substr(11 * 15, 10), "..##......");
}

TEST_F(RenderTest, ASelectionIsInvertedOnlyWhereItIsVisible)
{
    load_pcm8({255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
    Doc.EDpos = 4;
    Doc.EDSamples = 6;
    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, 2); // frames 3 .. 6 visible
    std::string const got = picture();
    ASSERT_EQ(DISPStart, 3);
    ASSERT_EQ(DISPSamples, 4);
    // Four visible frames over ten pixels make 2.5 pixels a frame. The selection starts one frame
    // after the first visible one, at 2.5, cut to 2, and its end is limited to the view's width.
    EXPECT_EQ(SelStartX, 2);
    EXPECT_EQ(SelEndX, 10);
    // The slider's marks refer to the whole sound and not to the zoomed range, so ten frames over
    // ten pixels give 4 and 10 directly.
    EXPECT_EQ(sliderSelStart, 4);
    EXPECT_EQ(sliderSelEnd, 10);
    EXPECT_EQ(got.substr(0, 10), "##........") << "the bars: black, inverted to white in the selection";
    EXPECT_EQ(got.substr(11 * 15, 10), "..bbbbbbbb") << "the background: white, dark blue in the selection";
}

TEST_F(DisplayTest, ViewAndRulerMatchTheirReferenceImages)
{
    std::vector<BYTE> bytes(11025 * 2);
    // A square wave that changes sign every 30 samples and grows over 300: at i % 300 = 299 the
    // swing is 299 * 127 / 300 = 126, so the values stay within 2 to 254 and fit a byte.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(128 + ((i / 30) % 2 ? 1 : -1) * static_cast<int>((i % 300) * 127 / 300));
    load_pcm8(bytes);
    // A negative height asks for the character height without internal leading: 8 points at 96
    // dots an inch, 96 * 8 / 72, which integer division makes 10 pixels.
    HFONT const roman = CreateFont(-(96 * 8 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH | FF_ROMAN, "roman");
    SetRulerFont(roman);
    Doc.EDpos = 5000;
    Doc.EDSamples = 6000;
    RedrawView();
    golden::ExpectWindowMatches(host, view, "display/view");
    golden::ExpectWindowMatches(host, ruler, "display/ruler_2s");
    // The ruler has to let go of the font before it is deleted, or it would keep a dead handle for
    // the next drawing.
    SetRulerFont(0);
    DeleteObject(roman);
}

} // namespace
