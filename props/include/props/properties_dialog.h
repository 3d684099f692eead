#pragma once
// The Properties dialog ("PropertyBox"): the sound's label, description and picture, two
// lines on its size and format, and Play and Stop borrowed from the main window.

#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/memory.h"

#include <string>

// While the dialog is open (the picture well draws from these):
// the newly chosen picture, a packed DIB the dialog owns until OK hands it to the document;
extern HGLOBAL hdibProp;
// the bitmap the well shows: the picture control's at first (never deleted here), then
// one made from hdibProp and owned by the dialog;
extern HBITMAP previewBitmap;
// true until the user completes a Set Picture file choice.
extern bool pictureUnchanged;

// Returns 1 after OK, 0 after Cancel. The dialog's owner is the main window, which
// receives its Play and Stop commands.
BOOL PROPERTYDLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// A playback the dialog's Play button started has ended: the button reads "&Play" again.
void PropertiesPlaybackEnded();

// The extension of a chosen path, from the last dot of its file name on (".bmp"), or
// empty. A path in double quotes runs to the closing quote; the file name begins after
// the last slash, backslash or colon.
std::string PathExtension(const char* path);
