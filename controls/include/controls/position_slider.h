#pragma once
// The position slider ("SScrollBar"): a track with a pointer-shaped thumb that shows and
// sets the play position Scurpos. There is one slider in the program; its thumb position
// is program-wide (SLIDERPOS), so that playback can move it from outside. A press off the
// thumb makes it jump there, a press on it drags it (in a loop of its own that takes only
// mouse messages until the button comes up). With a selection in a plain PCM sound the
// thumb stays inside the selection and Scurpos is left alone.

#include "platform/user.h"

#include <cstdint>

// x of the thumb's left edge in the slider's client area: 0 at the start of the sound,
// trackWidth at its end.
extern std::int16_t SLIDERPOS;
// The slider's client width - 12: the width of the whole sound in track pixels. The main
// window sets it once the slider exists.
extern std::int16_t trackWidth;
// The selection in track pixels, kept by the waveform view; both 0 without a selection.
extern std::int16_t sliderSelStart;
extern std::int16_t sliderSelEnd;

// The thumb picture (bitmap 250 of the program), loaded at start-up. FALSE when the
// module has no such bitmap; the slider then works without a thumb.
BOOL LoadSliderThumb(HINSTANCE instance);
void FreeSliderThumb();

// Registers "SScrollBar" for `instance`; 0 on failure.
ATOM RegisterPositionSliderClass(HINSTANCE instance);
LRESULT SBWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The slider window (the last one created), or 0.
HWND PositionSliderWindow();
// The slider's client width - 12 as it is now; 0 without a slider.
int SliderTrackWidth();

// Moves the thumb to `pixel` (not clamped) and repaints the slider at once.
void SetSliderPosition(int pixel);

// Moves the thumb to the place of sample `position` of the open sound (0 for an empty
// sound): the shell's move_slider_to hook.
void MoveSliderToSample(LONG position);
