// One full paint of the waveform view, as the main window lays it out (419 x 83 pixels,
// a 264-pixel track), over 44.1 kHz 16-bit stereo sounds of 10 seconds and of one hour:
// the whole sound at zoom level 0, and the deepest zoom level in the middle of the hour.
// The time of a paint should not grow with the length of the sound. Beside them, the
// building of the summaries the view draws from, once per opened sound.

#include "core/document.h"
#include "display/wave_summary.h"
#include "display/waveform_view.h"
#include "controls/position_slider.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/memory.h"
#include "resources/module_files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
constexpr int kViewWidth = 419;
constexpr int kViewHeight = 83;
constexpr int kTrackWidth = 264;

LRESULT parent_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

// A headless screen with the main window's share of the display: the view alone.
class ViewOnScreen {
public:
    ViewOnScreen()
    {
        static HINSTANCE const instance = [] {
            std::vector<platform::ResourceFile> files;
            for (auto const& f : resources::velmora_files)
                files.push_back({f.name, f.text});
            return platform::RegisterModule("velmora", "/opt/velmora/velmora", files);
        }();
        WNDCLASS wc{};
        wc.lpfnWndProc = parent_proc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = "BenchParent";
        RegisterClass(&wc);
        RegisterWaveformViewClass(instance);
        m_main = CreateWindow("BenchParent", "Velmora", WS_POPUP | WS_VISIBLE, 0, 0, 448, 260, 0, 0, instance,
                              nullptr);
        m_view = CreateWindow("wavebox", "", WS_CHILD | WS_VISIBLE, 6, 97, kViewWidth, kViewHeight, m_main, 0,
                              instance, nullptr);
        trackWidth = kTrackWidth;
        ComputeZoomWidths();
        SetViewWindows({m_main, m_view, 0, 0, 0});
    }
    ~ViewOnScreen()
    {
        SetViewWindows({});
        FreeSound();
        platform::test::ResetWindowManager();
    }
    ViewOnScreen(ViewOnScreen const&) = delete;
    ViewOnScreen& operator=(ViewOnScreen const&) = delete;

    // A new sound of `seconds` of two tones with a slow swell, set up as an opened file
    // is, and painted once.
    void load(LONG seconds)
    {
        FreeSound();
        SoundFormat f;
        f.wFormatTag = TAG_PCM;
        f.nChannels = 2;
        f.nSamplesPerSec = kRate;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = kRate * 4;
        f.wBitsPerSample = 16;
        SetDocumentFormat(&f, sizeof f);
        LONG const frames = seconds * static_cast<LONG>(kRate);
        AllocSamples(frames);
        // One second of sound repeated, with the swell across the whole length.
        std::vector<std::int16_t> second(2 * kRate);
        for (DWORD i = 0; i < kRate; ++i) {
            double const t = static_cast<double>(i) / kRate;
            second[2 * i] = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            second[2 * i + 1] = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
        }
        for (LONG s = 0; s < seconds; ++s) {
            double const swell = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * s / 97.0);
            auto* out = reinterpret_cast<std::int16_t*>(Doc.Sdata.bytes) + static_cast<std::size_t>(s) * 2 * kRate;
            for (std::size_t i = 0; i < second.size(); ++i)
                out[i] = static_cast<std::int16_t>(second[i] * swell);
        }
        ResetView();
        RedrawView();
    }

private:
    platform::host::HeadlessHost m_host{1024, 768};
    HWND m_main = 0;
    HWND m_view = 0;
};

void paint(benchmark::State& state, LONG seconds, bool deepest)
{
    ViewOnScreen screen;
    screen.load(seconds);
    if (deepest)
        ScrollView(WM_VSCROLL, SB_THUMBPOSITION, ZoomMax);
    for (auto _ : state)
        RedrawView();
    state.SetItemsProcessed(state.iterations());
}

// The summaries of a newly opened hour, built once when it is first painted.
void BM_SummaryBuild1Hour(benchmark::State& state)
{
    ViewOnScreen screen;
    screen.load(3600);
    for (auto _ : state)
        ViewSummary().rebuild();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Doc.SdataBytes);
}

void BM_PaintView10Seconds(benchmark::State& state) { paint(state, 10, false); }
void BM_PaintView1Hour(benchmark::State& state) { paint(state, 3600, false); }
void BM_PaintView1HourDeepestZoom(benchmark::State& state) { paint(state, 3600, true); }

BENCHMARK(BM_PaintView10Seconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintView1Hour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintView1HourDeepestZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryBuild1Hour)->Unit(benchmark::kMillisecond);

} // namespace
