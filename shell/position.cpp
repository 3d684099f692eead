/*
 * Shows the state of the sound and the device in the status texts, the buttons and the slider.
 * UpdatePosition reads the device position into the document first and then calls ShowPosition,
 * which can also be called alone when the position is already known. Both take a flag that says
 * whether the buttons and the format texts are to be refreshed as well.
 */
#include "shell/position.h"

#include "controls/position_slider.h"
#include "controls/status_line.h"
#include "core/document.h"
#include "display/waveform_view.h"
#include "engine/engine.h"
#include "shell/app.h"

#include <cstdio>

std::string SecondsText(LONG ms)
{
    char text[40];
    // Tenths are cut off, not rounded: 1990 ms gives "1.9 sec".
    std::snprintf(text, sizeof text, "%d.%d sec", static_cast<int>(ms / 1000), static_cast<int>((ms % 1000) / 100));
    return text;
}

std::string RateText(DWORD rate_hz)
{
    switch (rate_hz) {
    case 5510:
        return "5.5 kHz";
    case 8000:
        return "8.0 kHz";
    case 11025:
        return "11 kHz";
    case 22050:
        return "22 kHz";
    case 44100:
        return "44 kHz";
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "%u Hz", static_cast<unsigned>(rate_hz));
        return text;
    }
    }
}

namespace {

// Gives 0 while there is no format, so the texts can be built before a sound exists.
LONG ms_of(LONG samples) { return Doc.Sformat ? SamplesToMs(*Doc.Sformat, samples) : 0; }

void update_buttons()
{
    // Read before any button is disabled, because the tests below need to know which one had the
    // focus.
    HWND const focus = GetFocus();
    HWND const record = App.hwndButtons[CMD_RECORD];
    HWND const play = App.hwndButtons[CMD_PLAY];
    HWND const stop = App.hwndButtons[CMD_STOP];
    if (DeviceOpen()) {
        EnableWindow(play, FALSE);
        EnableWindow(stop, TRUE);
        EnableWindow(record, FALSE);
        // Stop is enabled by now and can take the focus from the button just disabled.
        if ((focus == play || focus == record) && IsWindowVisible(App.hwndApp))
            SetFocus(stop);
        SetStatusText(0, hWaveOut ? "Playing" : "Recording");
        return;
    }
    EnableWindow(play, Doc.Snvalid > 0);
    EnableWindow(stop, FALSE);
    EnableWindow(record, TRUE);
    if (focus && !IsWindowEnabled(focus) && GetActiveWindow() == App.hwndApp && IsWindowVisible(App.hwndApp) &&
        Doc.Snvalid > 0)
        SetFocus(play);
    SetStatusText(0, ("Selection: " + SecondsText(ms_of(Doc.EDSamples))).c_str());
}

} // namespace

void ShowPosition(bool update_controls)
{
    if (update_controls) {
        update_buttons();
        // A paste into an empty sound or a recording may have given it another format.
        ShowFormatText();
        KeepOutputReady();
    }
    if (DeviceOpen()) {
        // With the device open this slot shows the current position, otherwise the length of the
        // whole sound.
        SetStatusText(1, SecondsText(ms_of(Doc.Scurpos)).c_str());
    } else {
        SetStatusText(1, SecondsText(ms_of(Doc.Snvalid)).c_str());
        RedrawView();
    }
    // Moves the slider during playback, not recording. With a track of 200, sample 11025 of 22050
    // gives 100. The test for an empty sound avoids a division by zero.
    if (hWaveOut && Doc.Snvalid > 0)
        SetSliderPosition(MulDiv32(trackWidth, Doc.Scurpos, Doc.Snvalid));
}

void UpdatePosition(bool update_controls)
{
    ReadDevicePosition();
    ShowPosition(update_controls);
}

void ShowFormatText()
{
    if (!Doc.Sformat)
        return;
    WORD const channels = Doc.Sformat->nChannels;
    if (channels == 1 || channels == 2) {
        SetStatusText(2, channels == 1 ? "Mono" : "Stereo");
    } else {
        char text[24];
        std::snprintf(text, sizeof text, "%u channels", static_cast<unsigned>(channels));
        SetStatusText(2, text);
    }
    SetStatusText(3, RateText(Doc.Sformat->nSamplesPerSec).c_str());
}
