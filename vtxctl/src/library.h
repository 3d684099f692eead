#pragma once
// The library's shared state: its instance, its control colours, the slider bitmaps and
// message, and the peak meter's zone brushes.

#include "controls/control_colors.h"
#include "platform/user.h"

namespace vtx {

struct Library {
    HINSTANCE instance = 0;
    ControlColors colors;
    HBITMAP horizontal_thumb = 0; // bitmap 101
    HBITMAP vertical_thumb = 0;   // bitmap 102
    UINT slider_message = 0;      // "PM_SLIDER"
    HBRUSH zone_brushes[3] = {};  // green, yellow, red
};

Library& State();

// A class of that name registered for the library's instance exists.
bool IsRegistered(const char* class_name);

} // namespace vtx
