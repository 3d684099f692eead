#pragma once
// The settings kept in the configuration file "korvane.ini", section "velmora": read once
// at start-up into AppSettings (core/document.h), written back once at exit.

#include <string>

// The configuration file, named without a directory so that it lives in the platform's
// Windows directory.
inline constexpr const char* kSettingsFile = "korvane.ini";

// Reads every key into AppSettings, with the defaults and checks of each: a sampling rate
// other than 5, 8, 11, 22 or 44 kHz reads as 11, a width below 450 as 450, a height below
// 300 as 300, and any "Channels" value but "Mono" (in any case) as stereo. Also notes the
// program's own directory.
void load_settings();

// Writes every key, in the order Compression, Channels, SamplingRate, WindowXOrg,
// WindowYOrg, dxExp, dyExp, StayOnTop. Returns false when the file cannot be written.
bool save_settings();

// The position 0 ... 4 of a rate in kHz in the rate table, or -1.
int rate_position(int khz);

// The directory of the program's own file, with its trailing separator ("" when unknown).
const std::string& ProgramDirectory();
