#pragma once
// The position display: the function buttons' enabled states and the focus, the four
// status texts, the device position while a device is open, and the slider during play.

#include "core/sound_format.h"

#include <string>

// "%d.%d sec" of a millisecond count: whole seconds and tenths, both truncated.
std::string SecondsText(LONG ms);
// The text of a sampling rate in the status line: "5.5 kHz", "8.0 kHz", "11 kHz",
// "22 kHz", "44 kHz" for the five rates, "%u Hz" for any other a file may bring.
std::string RateText(DWORD rate_hz);

// Reads the device position while a device is open, then brings the display up to date.
void UpdatePosition(bool update_controls);
// The display part alone, for the engine, which has read the position itself.
void ShowPosition(bool update_controls);
void ShowFormatText();
