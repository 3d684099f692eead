#pragma once
// The program's function buttons ("SButton"): self-drawn push buttons with a 3-D bevel
// that show a bitmap (a "#NAME" text names a bitmap of the creating module) or their
// text. A press released over the button posts WM_COMMAND (id, MAKELONG(button,
// BN_CLICKED)) to the parent; so does the space bar, and FBM_SETSTATE 0 on a pressed
// button. Also the program's set of control colours, which the slider, the status lines,
// the waveform frame and the time ruler paint with too.

#include "controls/control_colors.h"
#include "controls/fnbutton_protocol.h"

// The program's own set, made by CreateProgramColors at start-up (with its halftone
// brush) and deleted by DeleteProgramColors at shutdown.
extern ControlColors ProgramColors;
void CreateProgramColors();
void DeleteProgramColors();

// Registers "SButton" for `instance`. 0 on failure, which must stop the start-up.
ATOM RegisterFunctionButtonClass(HINSTANCE instance);

LRESULT FNBUTTON(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
