#pragma once
// The waveform view ("wavebox"): the open sound drawn black on white, a range selected
// with the mouse (inverted white on dark blue), and a part of the sound magnified. It
// works only for plain PCM sounds; any other sound disables it and it shows a plain
// button-face area.
//
// Positions live in three coordinate systems: sample frames of the sound; track pixels,
// the position slider's, in which the whole sound spans 0 to trackWidth; and the view's
// own pixels, 0 to ViewWidth. The visible range [oframeLeft, oframeRight) is kept in
// track pixels; each paint turns it into DISPStart and DISPSamples.
//
// The two scroll bars belong to the main window, which forwards their messages to
// ScrollView; the view reports the positions and enabled states it wants through
// SetScrollBarUpdater.

#include "platform/user.h"

#include <cstdint>

constexpr int SCROLL_RANGE = 4096;       // the pan scroll bar's range is 0 .. 4096
constexpr UINT kEditTimerId = 2;         // the auto-scroll timer, on the main window
constexpr UINT kEditTimerMs = 55;
constexpr int kMaxZoomLevels = 64;       // room in ZoomWidths for any 16-bit track width

extern std::int16_t oframeLeft;
extern std::int16_t oframeRight;
extern std::int16_t ViewWidth;
extern std::int16_t ZoomIndex;
extern std::int16_t ZoomMax;
// Visible width in track pixels of each zoom level; a 0 follows the last one.
extern std::int16_t ZoomWidths[kMaxZoomLevels + 2];
// The first sample shown and the number shown, as of the last paint.
extern LONG DISPStart;
extern LONG DISPSamples;
// Turns the visible range into DISPStart and DISPSamples for the sound as it is now
// (both 0 for an empty sound); the view and the ruler do so at each paint.
void UpdateDisplayRange();
// The selection's visible part in view pixels, as of the last paint (0 when none).
extern std::int16_t SelStartX;
extern std::int16_t SelEndX;
extern bool bDragging;
extern bool bAutoScroll;
// Set by the main window while it creates the view, the ruler and the scroll bars: the
// view then leaves ViewWidth alone when it is sized.
extern bool bLayoutInProgress;

// The windows the view works with. The main window sets them after its layout.
struct ViewWindows {
    HWND main = 0;     // owner of the auto-scroll timer
    HWND view = 0;
    HWND ruler = 0;
    HWND zoom_bar = 0; // vertical
    HWND pan_bar = 0;  // horizontal
};
void SetViewWindows(ViewWindows const& windows);
ViewWindows const& GetViewWindows();

// What the view last asked of a scroll bar.
struct ViewScrollBar {
    bool enabled = false;
    int position = 0;
};
extern ViewScrollBar PanBar;
extern ViewScrollBar ZoomBar;
// Called whenever the view sets a scroll bar's state (with redrawing): the main window
// applies it to its scroll-bar control. A disabled bar keeps its position.
using ScrollBarUpdater = void (*)(HWND bar, bool enabled, int position);
void SetScrollBarUpdater(ScrollBarUpdater updater);

// Registers "wavebox" for `instance`; 0 on failure.
ATOM RegisterWaveformViewClass(HINSTANCE instance);
LRESULT WAVEBOXWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Fills ZoomWidths from trackWidth and returns ZoomMax (the main window makes it the zoom
// scroll bar's range). Each even level halves the visible width and each odd one lies
// midway; the last level shows 2 track pixels' worth.
int ComputeZoomWidths();
// Narrows or widens the visible range around its centre to ZoomWidths[ZoomIndex], kept
// inside 0 .. trackWidth.
void ApplyZoom();

// A new sound: whole sound visible, zoom level 0, no selection, Undo disabled, slider at
// 0; the view enabled for a plain PCM sound, else disabled with both scroll bars. The
// shell's reset_view hook.
void ResetView();
// The whole track visible at zoom level 0 again (after a recording): the shell's
// reset_view_horizontal hook. The next paint brings the scroll bars up to date.
void ResetViewHorizontal();
// Invalidates the view without erasing and repaints it at once.
void RedrawView();
// After the selection changed: repaint, Scurpos = EDpos, the slider to EDpos and the
// selection's length in the first status pane. An empty sound puts the slider at 0.
void SelectionChanged();
// Selects the whole sound (command 118, a double click in the view).
void SelectAll();
// The main window's WM_HSCROLL (pan) and WM_VSCROLL (zoom) messages. SB_THUMBTRACK is
// ignored: only the final thumb position counts.
void ScrollView(UINT message, int code, int position);
// One auto-scroll step, for every tick of timer kEditTimerId on the main window.
void EDITTIMERPROC();
