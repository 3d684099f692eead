// The waveform view's summaries: the view drawn from them is, pixel for pixel, the view
// drawn by reading every frame of each column, for random sounds at random zoom levels,
// scroll positions and selections; and the summaries the edits bring up to date equal
// summaries built afresh.

#include "display_fixture.h"
#include "wave_builder.h"

#include "display/wave_summary.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/paste_source.h"
#include "edit/undo.h"
#include "platform/dialog.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using display_test::DisplayTest;
using platform::host::HeadlessHost;

enum class Content { Noise, Silence, FullScale, Swell };

SoundFormat format_of(int bits, int channels) { return pcm_format(channels, bits, 11025); }

// `frames` frames of one kind of content, as bytes of the format.
Bytes make_sound(SoundFormat const& f, LONG frames, Content content, std::mt19937& random)
{
    bool const eight = f.wBitsPerSample == 8;
    // The patterns below run over single values, not frames, so the two channels of a stereo frame
    // get neighbouring values and usually differ.
    std::size_t const values = static_cast<std::size_t>(frames) * f.nChannels;
    Bytes out;
    out.reserve(values * (eight ? 1 : 2));
    std::uniform_int_distribution<int> noise(eight ? 0 : -32768, eight ? 255 : 32767);
    // The height of the swell, 1 to 128 or 1 to 32768. The top of either range is one more than
    // the largest positive sample, which is why the swell is clamped.
    int const peak = 1 + static_cast<int>(random() % (eight ? 128 : 32768));
    for (std::size_t i = 0; i < values; ++i) {
        int v = 0;
        switch (content) {
        case Content::Noise:
            v = noise(random);
            break;
        case Content::Silence:
            v = eight ? 128 : 0;
            break;
        case Content::FullScale: // the extremes, changing every few frames
            // A run is seven values long, an odd number, so in stereo some frames hold both
            // extremes: values 6 and 7 form frame 3, which is low on the left and high on the
            // right and averages to about zero.
            v = (i / 7) % 2 ? (eight ? 255 : 32767) : (eight ? 0 : -32768);
            break;
        case Content::Swell: { // a sawtooth whose height grows and falls
            // The saw runs from -48 to 48 and the height from 0 to 16, so dividing by 48 * 16
            // keeps the result within the peak. The first 5000 values have height 0 and are
            // silent.
            int const saw = static_cast<int>(i % 97) - 48;
            int const height = static_cast<int>((i / 5000) % 17);
            v = saw * height * peak / (48 * 16);
            v = eight ? std::clamp(v + 128, 0, 255) : std::clamp(v, -32768, 32767);
            break;
        }
        }
        if (eight) {
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            put16(out, static_cast<std::uint16_t>(v));
        }
    }
    return out;
}

// A frame's value read from the sound: its sample or the average of a stereo pair, 0
// beyond the bytes the sound holds.
int frame_value(LONG frame)
{
    SoundFormat const& f = *Doc.Sformat;
    LONG const frame_bytes = f.nBlockAlign;
    // The end is the smaller of the valid frame count and the whole frames that fit in the buffer,
    // so a range may run past the sound without reading outside its bytes.
    if (frame < 0 || frame >= std::min<LONG>(Doc.Snvalid, static_cast<LONG>(Doc.SdataBytes) / frame_bytes))
        return 0;
    BYTE const* p = Doc.Sdata.bytes + static_cast<std::size_t>(frame) * frame_bytes;
    // The 8-bit pair is averaged before the bias of 128 is taken off, so halves round down: 0 and
    // 255 give 127 - 128 = -1. The 16-bit average below divides signed values and rounds towards
    // zero, so a sum of -1 gives 0. The view has to round in the same way to match.
    if (f.wBitsPerSample == 8)
        return f.nChannels == 2 ? ((p[0] + p[1]) >> 1) - 128 : p[0] - 128;
    auto const left = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    if (f.nChannels == 1)
        return left;
    auto const right = static_cast<std::int16_t>(p[2] | (p[3] << 8));
    return (left + right) / 2;
}

// The view as the straightforward drawing makes it: every column reads each frame it
// covers. Pixels black, white or the selection's dark blue.
std::vector<COLORREF> reference_view(int width, int height)
{
    std::vector<std::uint8_t> black(static_cast<std::size_t>(width * height), 0);
    // Rows outside the view are clipped, columns are not, and a height of zero or less draws
    // nothing.
    auto bar = [&](int x, int y, int h) {
        for (int row = y; row < y + h; ++row)
            if (row >= 0 && row < height)
                black[static_cast<std::size_t>(row * width + x)] = 1;
    };
    // The centre line is drawn first and also stands when the sound is empty or no frames are
    // shown.
    for (int x = 0; x < width; ++x)
        bar(x, height / 2, 1);
    int const T = trackWidth;
    // The visible range is kept in track pixels and is turned into frames here: with a track of
    // 100 and 5000 frames, a left edge of 20 starts the view at frame 1000.
    LONG const start = MulDiv32(oframeLeft, Doc.Snvalid, T);
    LONG const shown = MulDiv32(oframeRight - oframeLeft, Doc.Snvalid, T);
    if (Doc.Snvalid > 0 && shown > 0) {
        bool const eight = Doc.Sformat->wBitsPerSample == 8;
        double const spp = static_cast<double>(shown) / width;
        int const mid = height / 2, half = height >> 1;
        LONG prev = 0;
        // Column 0 shows the first frame alone, since its f is 0 and the loop below does not run
        // for it.
        int max = frame_value(start), min = max;
        for (int x = 0; x < width; ++x) {
            // Column x takes the frames after the previous column's last one up to floor(x * spp).
            // With 2.5 frames a column, column 1 reads frames 1 and 2 and column 2 reads 3 to 5.
            // Below one frame a column, f can stay where it was, and the column repeats the peaks
            // of the one before.
            auto const f = static_cast<LONG>(x * spp);
            if (f > prev) {
                // The maximum starts at 0, so a column of negative frames gets no upper bar. The
                // minimum starts above every sample value, so the first frame read replaces it.
                max = 0;
                min = eight ? 128 : 32767;
                for (LONG g = prev + 1; g <= f; ++g) {
                    max = std::max(max, frame_value(start + g));
                    min = std::min(min, frame_value(start + g));
                }
                prev = f;
            }
            if (max > 0) {
                // Full scale reaches half the view: with a half of 41, 127 gives 41, and -128
                // gives -41 after truncation. The upper bar ends just above the middle row and the
                // lower one starts on it.
                int const h = eight ? (max * half) / 127 : MulDiv32(max, half, 32767);
                bar(x, mid - h, h);
            }
            if (min < 0) {
                int const h = eight ? (min * half) / 127 : MulDiv32(min, half, 32767);
                // h is negative here, so its sign is turned to give bar() a height.
                bar(x, mid, -h);
            }
        }
    }
    std::vector<COLORREF> out(black.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The selection's edges come from the view's own SelStartX and SelEndX, with the end
            // excluded. The comparison therefore checks how the selection is painted, not how its
            // edges are worked out.
            bool const selected = x >= SelStartX && x < SelEndX;
            bool const on = black[static_cast<std::size_t>(y * width + x)] != 0;
            out[static_cast<std::size_t>(y * width + x)] =
                on ? (selected ? RGB(255, 255, 255) : RGB(0, 0, 0)) : (selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
        }
    return out;
}

class SummaryDrawingTest : public DisplayTest {
protected:
    std::vector<COLORREF> drawn(int width, int height)
    {
        RedrawView();
        std::vector<COLORREF> out;
        // The caret a click leaves in the view is not what the view draws.
        HideCaret(view);
        HDC const dc = GetDC(view);
        // Row by row, the order of reference_view(), so that equal indexes mean equal pixels.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(GetPixel(dc, x, y));
        ReleaseDC(view, dc);
        // Balances the HideCaret() above, as hiding a caret adds up from call to call.
        ShowCaret(view);
        return out;
    }
};

TEST_F(SummaryDrawingTest, TheViewDrawnFromTheSummariesIsTheViewDrawnFromEveryFrame)
{
    RECT client;
    GetClientRect(view, &client);
    int const width = client.right, height = client.bottom;
    // A fixed seed, so that a failing case comes back on the next run.
    std::mt19937 random(1717);
    // The lengths sit on, just below and just above 256 and 65536, and the longer ones end in a
    // partly filled stretch.
    LONG const lengths[] = {1, 2, 255, 256, 257, 1000, 65535, 65536, 65537, 3 * 65536 + 129, 41 * 65536 + 77};
    Content const contents[] = {Content::Noise, Content::Silence, Content::FullScale, Content::Swell};
    int cases = 0;
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (LONG length : lengths) {
                SoundFormat const f = format_of(bits, channels);
                Content const content = contents[random() % 4];
                load(f, make_sound(f, length, content, random));
                for (int view_case = 0; view_case < 3; ++view_case) {
                    // The vertical scroll sets the zoom and the horizontal one the position within
                    // it. Both moduli are one more than the maximum, so the last position is
                    // reachable.
                    ScrollView(WM_VSCROLL, SB_THUMBPOSITION, static_cast<int>(random() % (ZoomMax + 1)));
                    ScrollView(WM_HSCROLL, SB_THUMBPOSITION, static_cast<int>(random() % (SCROLL_RANGE + 1)));
                    // Drawn even for the case without a selection, so each case takes the same
                    // count of random numbers. When a equals b, the drag ends where it began.
                    int const a = static_cast<int>(random() % width), b = static_cast<int>(random() % width);
                    switch (view_case) {
                    case 0: // no selection
                        Doc.EDSamples = 0;
                        break;
                    case 1: // dragged from left to right, or right to left
                    case 2:
                        host.drag(HeadlessHost::at(view, view_case == 1 ? std::min(a, b) : std::max(a, b), 20),
                                  HeadlessHost::at(view, view_case == 1 ? std::max(a, b) : std::min(a, b), 20));
                        host.pump();
                        break;
                    }
                    std::vector<COLORREF> const got = drawn(width, height);
                    std::vector<COLORREF> const want = reference_view(width, height);
                    // Both vectors hold width * height pixels, as this form of std::mismatch
                    // needs: it does not check the end of the second one. The message turns the
                    // index back into x by the remainder and y by the quotient.
                    auto const first = std::mismatch(got.begin(), got.end(), want.begin());
                    EXPECT_TRUE(first.first == got.end())
                        << bits << "-bit, " << channels << " channel(s), " << length << " frames, zoom " << ZoomIndex
                        << ", range [" << oframeLeft << ", " << oframeRight << "), selection " << Doc.EDpos << "+"
                        << Doc.EDSamples << ": first difference at x "
                        << (first.first - got.begin()) % width << ", y " << (first.first - got.begin()) / width;
                    ++cases;
                }
            }
    // Two sample sizes, two channel counts, eleven lengths and three selections make 132 cases.
    // The 11 has to follow the table of lengths.
    EXPECT_EQ(cases, 2 * 2 * 11 * 3);
}

TEST_F(DisplayTest, SummaryPeaksAtBlockEdgesAndBeyondTheSoundAreThoseOfTheFrames)
{
    std::mt19937 random(99);
    for (int bits : {8, 16})
        for (int channels : {1, 2}) {
            SoundFormat const f = format_of(bits, channels);
            // Two full coarse blocks and a tail that fills only part of a third.
            LONG const frames = 2 * WaveSummary::kCoarseFrames + 300;
            Bytes const data = make_sound(f, frames, Content::Noise, random);
            // The sound is set up without load(), so the summary under test is the local one and
            // no view is drawn.
            FreeSound();
            ASSERT_TRUE(SetDocumentFormat(&f, sizeof f));
            ASSERT_TRUE(AllocSamples(frames));
            std::copy(data.begin(), data.end(), Doc.Sdata.bytes);
            WaveSummary summary;
            summary.rebuild();
            LONG const F = WaveSummary::kFineFrames, C = WaveSummary::kCoarseFrames;
            // The ranges start and end on block edges, one frame to either side of them, and
            // across a whole coarse block with a frame left over at both ends. Three reach or pass
            // the end of the sound, where the frames count as 0, and {7, 7} is empty and must give
            // the peaks of a default FramePeaks.
            std::pair<LONG, LONG> const ranges[] = {
                {0, 1}, {0, F}, {F - 1, F + 1}, {1, C}, {0, C}, {C - 1, 2 * C + 1}, {F, frames}, {0, frames},
                {frames - 1, frames}, {frames - 5, frames + 10}, {frames + 3, frames + 9}, {7, 7},
            };
            for (auto const& [first, end] : ranges) {
                FramePeaks want;
                for (LONG g = first; g < end; ++g) {
                    want.min = std::min(want.min, frame_value(g));
                    want.max = std::max(want.max, frame_value(g));
                }
                EXPECT_EQ(summary.peaks(first, end), want) << bits << "/" << channels << " [" << first << ", " << end << ")";
            }
        }
}

// Keeps the wait cursor calls in order, so a test can check their pairing as well as their number.
class WaitNotingShell final : public ShellHooks {
public:
    std::vector<bool> waits;
    void set_wait_cursor(bool on) override { waits.push_back(on); }
};

TEST_F(DisplayTest, ALongSoundIsSummarisedUnderTheWaitCursorAndEveryStretchIsRight)
{
    WaitNotingShell shell;
    InstallShellHooks(&shell);
    LONG const frames = 70 * WaveSummary::kCoarseFrames * 4 + 999; // past the length one thread builds alone
    // In 8-bit mono a frame is one byte, so the peaks expected below are read straight from
    // `data`, with 128 taken off.
    SoundFormat const f = format_of(8, 1);
    std::vector<BYTE> data(static_cast<std::size_t>(frames), 128);
    std::mt19937 random(5);
    for (int i = 0; i < 4000; ++i)
        data[random() % data.size()] = static_cast<BYTE>(random());
    load(f, data);
    // Taken out before the shell goes out of scope, and right after the load, whose RedrawView()
    // is where the summaries are built.
    InstallShellHooks(nullptr);
    EXPECT_EQ(shell.waits, (std::vector<bool>{true, false}));
    for (int i = 0; i < 8; ++i) {
        LONG const first = static_cast<LONG>(random() % static_cast<std::uint32_t>(frames));
        // The end lies between first and the frame count, both included, so an empty stretch and
        // one reaching the last frame can both occur.
        LONG const end = first + static_cast<LONG>(random() % static_cast<std::uint32_t>(frames - first + 1));
        FramePeaks want;
        for (LONG g = first; g < end; ++g) {
            want.min = std::min(want.min, data[static_cast<std::size_t>(g)] - 128);
            want.max = std::max(want.max, data[static_cast<std::size_t>(g)] - 128);
        }
        EXPECT_EQ(ViewSummary().peaks(first, end), want) << "[" << first << ", " << end << ")";
    }
}

// The clipboard holds a sound of the document's format.
class ClipboardSound final : public PasteSource {
public:
    explicit ClipboardSound(Bytes image) : m_image(std::move(image)) { }
    ~ClipboardSound() override
    {
        if (m_block)
            GlobalFree(m_block);
    }
    // The object owns its block, and a copy would free the same handle a second time.
    ClipboardSound(ClipboardSound const&) = delete;
    ClipboardSound& operator=(ClipboardSound const&) = delete;
    bool open_clipboard() override { return true; }
    HGLOBAL clipboard_wave() override
    {
        // Each request frees the block handed out before and makes a new one from the image, so a
        // handle is good only until the next call or the end of this object.
        if (m_block)
            GlobalFree(m_block);
        m_block = block_of(m_image);
        return m_block;
    }
    void close_clipboard() override { }
    std::optional<std::string> choose_file(OpenFileRequest const&) override { return std::nullopt; }

private:
    Bytes m_image;
    HGLOBAL m_block = 0;
};

TEST_F(DisplayTest, EveryEditEffectAndUndoLeavesTheSummariesAsBuiltAfresh)
{
    struct Operation {
        char const* name;
        std::function<void()> run;
    };
    Operation const operations[] = {
        {"delete", do_delete},
        {"paste", [] { do_paste(IDM_PASTE); }},
        {"paste mix", [] { do_paste(IDM_PASTEMIX); }},
        {"mute", do_mute},
        {"normalize", do_normalize},
        {"volume up", [] { do_volume(1); }},
        {"volume down", [] { do_volume(0); }},
        {"faster", do_speedfast},
        {"slower", do_speedslow},
        {"reverse", do_reverse},
        {"echo", do_echo},
        {"fade in", [] { do_fade(1); }},
        {"fade out", [] { do_fade(0); }},
    };
    std::mt19937 random(4242);
    for (int bits : {8, 16})
        for (int channels : {1, 2}) {
            SoundFormat const f = format_of(bits, channels);
            // The clipboard sound has the document's own sample size, channels and rate, and its
            // length is no multiple of a fine block, so what is pasted moves the later frames off
            // their old block edges.
            ClipboardSound clipboard(
                riff("WAVE", chunk("fmt ", fmt_data(f, false)) +
                                 chunk("data", make_sound(f, WaveSummary::kFineFrames * 3 + 17, Content::Noise, random))));
            InstallPasteSource(&clipboard);
            for (auto const& op : operations) {
                // A little over one coarse block, so that an operation can touch a full block as
                // well as the partial one after it.
                LONG const frames = WaveSummary::kCoarseFrames + 1000 + static_cast<LONG>(random() % 600);
                load(f, make_sound(f, frames, Content::Swell, random));
                // The record of the operation before belongs to a sound that load() has replaced.
                // It is cleared so that UndoCommand() can reach only the edit made here.
                FreeUndo();
                UndoRec = UndoRecord{};
                // The position is at most frames - 3001 and the length at most 2699, so the
                // selection ends at least 302 frames before the end of the sound.
                Doc.EDpos = static_cast<LONG>(random() % (frames - 3000));
                Doc.EDSamples = 2000 + static_cast<LONG>(random() % 700);
                char const* const steps[] = {"done", "undone", "redone"};
                for (char const* step : steps) {
                    // The first step runs the operation. The other two both call UndoCommand(), as
                    // undoing an undo brings the edit back.
                    if (step == steps[0])
                        op.run();
                    else
                        UndoCommand();
                    // Nothing is redrawn here, so the view's summaries are brought up to date by
                    // hand before they are compared with a set built from the whole sound.
                    ViewSummary().update();
                    WaveSummary fresh;
                    fresh.rebuild();
                    EXPECT_TRUE(ViewSummary() == fresh) << op.name << " " << step << ", " << bits << "-bit, "
                                                        << channels << " channel(s)";
                }
            }
            // The clipboard object ends with this pass of the loop and must not stay installed.
            InstallPasteSource(nullptr);
        }
    // TearDown() does not free the undo data, so what the last operation left is freed here.
    FreeUndo();
}

} // namespace
