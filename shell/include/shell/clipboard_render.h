#pragma once
// The sound on the clipboard: Cut and Copy offer the selection (or the whole sound) in the
// standard wave format, rendered when a program asks for it.

#include "platform/types.h"

// Set while the clipboard holds formats the main window has only promised.
extern bool bDelayedRendering;
// Set while Cut or Copy put only the selection on the clipboard.
extern bool bSelectionOnly;

// Puts the sound on the clipboard with its formats promised, not rendered. Returns false
// when the clipboard could not be opened (message 164).
bool CutOrCopyObj(bool copy);
// Renders `format` for the clipboard (WM_RENDERFORMAT).
void RenderFormat(UINT format);
// Renders every promised format now, so the clipboard keeps the sound as it is before an
// edit or a new document changes it.
void RenderDelayedFormats();
// The image of the selection (or the whole sound) in a new block, or 0 after a message.
HGLOBAL RenderWave();
