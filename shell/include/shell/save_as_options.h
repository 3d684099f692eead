#pragma once
// The encoding options of the Save As dialog (template 254): "&Options >>" grows the
// dialog to show the "&Compression" list, whose choice becomes the save conversion state
// (SaveConversionState) for this and every later write of the sound.

#include "platform/user.h"

// Ids of the template's own controls.
constexpr int IDC_SAVE_OPTIONS = 337;
constexpr int IDC_SAVE_COMPRESSION = 302;
constexpr WORD IDD_SAVE_AS = 254;

// The hook of the Save As dialog. On opening it resets the conversion state and fills the
// compression list for a sound that can be converted (mono PCM up to 11025 Hz: the three
// VTPCM rates and ADPCM; a VTPCM or ADPCM sound: "PCM 8 bit"), else disables "&Options >>",
// and returns TRUE. Every other message returns FALSE so that the dialog goes on with its
// own handling.
UINT FILESAVEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
