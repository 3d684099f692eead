#pragma once
// The picture control of the main window ("dibctl") and the picture well of the
// Properties dialog ("shadow"), and the conversions between packed DIBs and bitmaps.

#include "platform/gdi.h"
#include "platform/resource.h"
#include "platform/user.h"

// A bitmap for the screen from a packed DIB block, or 0.
HBITMAP DibToBitmap(HGLOBAL dib);
// A packed DIB of `bitmap` (bit count rounded up to 1, 4, 8 or 24) in a new block, or 0.
// (No palette is realised: the screen has true colours.)
HGLOBAL BitmapToDib(HBITMAP bitmap);

// The bitmap the picture control shows, and Save writes, for a sound without a picture.
inline constexpr int kDefaultPicture = 253;

// Registers "dibctl" and "shadow" and loads the default picture (kDefaultPicture) and the
// grab cursor (cursor 251).
bool RegisterPictureClasses(HINSTANCE instance);
void ReleasePictureResources();
// The picture control window (set when it is created).
HWND PictureWindow();

// Shows `bitmap` in the picture control (0: the default picture), its top-left 32 x 32
// pixels at most, centred in the control.
void SetPictureBitmap(HBITMAP bitmap);
// The control shows the document's picture, or the default picture when it has none.
void ShowDocumentPicture();
// Drops the document's picture, label and description; the control shows an empty frame
// until the next ShowDocumentPicture (the bitmap it had stays until it is replaced).
void ClearDocumentPicture();
// True from ShowDocumentPicture to the next ClearDocumentPicture.
bool PictureVisible();
// The bitmap the control draws (the document's picture or the default one), or 0.
HBITMAP ShownPictureBitmap();
// True when the control holds a bitmap made from a document picture.
bool HasDocumentPictureBitmap();
// The default picture as a packed DIB in a new block, or 0.
HGLOBAL DefaultPictureDib();

// What a drop of the picture on another application does before that application is
// told to paste: the program puts the whole sound on the clipboard. Returns false when
// the clipboard could not be taken. Without one the drop only beeps.
void SetPictureDropCopy(bool (*copy_whole_sound)());

LRESULT DIBCTLWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SHADOWWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
