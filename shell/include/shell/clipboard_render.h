#pragma once
// The sound on the clipboard and for the embedding library: Cut and Copy put it on in the
// standard wave format (the selection), as "Native" (the whole sound), as the link
// formats and as a metafile picture; "Native" and the picture are rendered only when a
// program asks for them. The same routines make the data blocks the server hands out.

#include "platform/gdi.h"
#include "platform/user.h"

// Set while the clipboard holds formats the main window has only promised.
extern bool bDelayedRendering;
// Set while Cut or Copy put only the selection on the clipboard.
extern bool bSelectionOnly;

// Puts the sound on the clipboard: "Native" promised, the wave image rendered at once,
// "OwnerLink", "ObjectLink" only when `copy` and the document comes from a file, and the
// metafile picture promised. Returns false when the clipboard could not be opened (after
// message 164); nothing is put on it then.
bool CutOrCopyObj(bool copy);
// Renders the promised `format` and puts it on the clipboard (WM_RENDERFORMAT).
void RenderFormat(UINT format);
// Has the main window render every promised format now (WM_RENDERALLFORMATS) when it
// still owns the clipboard with formats promised, so that the clipboard keeps the sound
// as it is before an edit or a new document changes it.
void RenderDelayedFormats();

// The data blocks; `window` is the object's window, which supplies the device context.
// A shareable block with the RIFF WAVE image of the sound (only the selection while
// bSelectionOnly is set); the block may be longer than the image. 0 when no block could
// be had (no message), or after message 110 when the image could not be written.
HGLOBAL GetNative(HWND window);
// A shareable block with the link: "velmora", the document's name, an empty item, each
// zero-terminated, and one more zero; at most 256 bytes. 0 when memory is short.
HGLOBAL GetLink(HWND window);
// A shareable block holding a METAFILEPICT: the picture with the label (its first 25
// characters) under it, in hundredths of a millimetre. 0 on failure.
HGLOBAL GetMetafilePict(HWND window);
// A new bitmap, a copy of the picture the picture control shows (at most 32 x 32). 0 on
// failure.
HBITMAP Getbitmap(HWND window);
