#pragma once
// The main window's share of the display, laid out as a 450 x 300 window lays it out:
// the waveform view, the ruler under it, the two status lines and the position slider,
// on a headless host. The parent forwards the scroll messages and the auto-scroll timer
// to the view as the main window does; the scroll bars themselves are left to the view's
// reported state.

#include "controls/function_button.h"
#include "controls/position_slider.h"
#include "controls/status_line.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/time_ruler.h"
#include "display/waveform_view.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "resources/module_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace display_test {

inline LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kEditTimerId)
            EDITTIMERPROC();
        return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
        ScrollView(message, wParam, LOWORD(lParam));
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

inline HINSTANCE ProgramInstance()
{
    static HINSTANCE const instance = [] {
        std::vector<platform::ResourceFile> files;
        for (auto const& f : resources::velmora_files)
            files.push_back({f.name, f.text});
        return platform::RegisterModule("velmora", "/opt/velmora/velmora", files);
    }();
    return instance;
}

class DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::test::ResetWindowManager();
        instance = ProgramInstance();
        ASSERT_NE(instance, 0);
        CreateProgramColors();
        LoadSliderThumb(instance);
        WNDCLASS wc;
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = "DisplayParent";
        ASSERT_NE(RegisterClass(&wc), 0);
        ASSERT_NE(RegisterWaveformViewClass(instance), 0);
        ASSERT_NE(RegisterTimeRulerClass(instance), 0);
        ASSERT_NE(RegisterStatusLineClass(instance), 0);
        ASSERT_NE(RegisterPositionSliderClass(instance), 0);

        main = CreateWindow("DisplayParent", "Velmora", WS_POPUP | WS_VISIBLE, 0, 0, 448, 260, 0, 0, instance,
                            nullptr);
        status0 = child("StatusBar", 0, 39, 400, 20);
        status1 = child("StatusBar", 0, 59, 400, 20);
        SetStatusWindows(status0, status1);
        view = child("wavebox", 6, 97, 419, 83);
        ruler = child("WaveTimeMap", 6, 186, 419, 17);
        slider = child("SScrollBar", 164, 230, 276, 20, 3);
        trackWidth = static_cast<std::int16_t>(SliderTrackWidth());
        ComputeZoomWidths();
        SetViewWindows({main, view, ruler, 0, 0});
        bDragging = bAutoScroll = false;
        SetRulerFont(0);
        load_pcm8({});
    }
    void TearDown() override
    {
        platform::test::ResetWindowManager();
        SetViewWindows({});
        SetStatusWindows(0, 0);
        FreeSound();
        FreeSliderThumb();
        DeleteProgramColors();
    }

    HWND child(char const* cls, int x, int y, int w, int h, int id = 0)
    {
        return CreateWindow(cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, main, static_cast<HMENU>(id), instance,
                            nullptr);
    }

    // A new sound of the format with these bytes, set up as a new document is.
    void load(SoundFormat const& format, std::vector<BYTE> const& bytes)
    {
        FreeSound();
        ASSERT_TRUE(SetDocumentFormat(&format, sizeof format));
        int const frame = format.nBlockAlign;
        ASSERT_TRUE(AllocSamples(static_cast<LONG>(bytes.size() / frame)));
        if (!bytes.empty())
            std::memcpy(Doc.Sdata.bytes, bytes.data(), bytes.size());
        ResetView();
        RedrawView();
    }
    void load_pcm8(std::vector<BYTE> const& bytes, bool stereo = false, DWORD rate = 11025)
    {
        load(FormatForCompression(COMP_PCM8, stereo, rate), bytes);
    }
    // `frames` frames of 8-bit mono silence.
    void load_silence(LONG frames, DWORD rate = 11025) { load_pcm8(std::vector<BYTE>(frames, 128), false, rate); }

    COLORREF view_pixel(int x, int y)
    {
        HDC const dc = GetDC(view);
        COLORREF const c = GetPixel(dc, x, y);
        ReleaseDC(view, dc);
        return c;
    }

    platform::host::HeadlessHost host{1024, 768};
    HINSTANCE instance = 0;
    HWND main = 0, status0 = 0, status1 = 0, view = 0, ruler = 0, slider = 0;
};

} // namespace display_test
