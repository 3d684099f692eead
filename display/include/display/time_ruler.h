#pragma once
// The time ruler ("WaveTimeMap") under the waveform view: ticks and labels in seconds
// over the span the view showed at its last paint. The spacing is the largest step of a
// fixed table of which six fit into the span.

#include "platform/user.h"

constexpr int kScaleSteps = 25;
// Tick spacings in milliseconds, 1 ms to 20 hours.
extern const DWORD aScale[kScaleSteps];
// The index into aScale chosen at the last paint.
extern int wTableIndex;

// The spacing for a visible span of `view_ms`: the largest aScale entry of which six fit
// into it, or 1 ms when not even six milliseconds are shown.
int ChooseScaleIndex(DWORD view_ms);

// The small font the labels are drawn in (the main window's "roman" font); 0: the
// system font.
void SetRulerFont(HFONT font);

// Registers "WaveTimeMap" for `instance`; 0 on failure.
ATOM RegisterTimeRulerClass(HINSTANCE instance);
LRESULT TimeRulerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
