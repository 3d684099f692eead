#pragma once
// The Edit menu's operations on the samples: Delete (and the removal half of Cut),
// Mute, and the four insertion commands that share do_paste.

// Command ids of the Edit menu.
constexpr int IDM_UNDO = 110;
constexpr int IDM_CUT = 111;
constexpr int IDM_COPY = 112;
constexpr int IDM_PASTE = 113;
constexpr int IDM_INSERTFILE = 114;
constexpr int IDM_PASTEMIX = 115;
constexpr int IDM_MIXFILE = 116;
constexpr int IDM_DELETE = 117;
constexpr int IDM_SELECTALL = 118;
constexpr int IDM_MUTE = 125;

// Removes the selection into the undo record; the caret stays where it began. Does
// nothing without a selection or on a sound that cannot be edited (not plain PCM).
void do_delete();
// Silences the selection, keeping a copy for undo. Does nothing without a selection or
// on a sound that cannot be edited.
void do_mute();
// Reads a sound from the clipboard (113, 115) or a chosen file (114, 116) through the
// installed PasteSource and inserts it in place of the selection (113, 114) or mixes it
// onto the samples from EDpos on (115, 116), converted to the sound's rate, width and
// channels. Into an empty sound the sound read is taken over as it is. The new samples
// end up selected. Any other command, or a sound that cannot be edited, does nothing;
// every refusal shows its own message, if any, and leaves no trace.
void do_paste(int command);
