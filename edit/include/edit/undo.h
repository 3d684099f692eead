#pragma once
// Every change to the samples of the open sound runs as one edit transaction:
// StartEdit, the change, an undo handler installed in the undo record, EndEdit. There
// is one level of undo, and Undo toggles the last operation between its undone and its
// done state, so a second Undo redoes it.

#include "platform/types.h"

using UndoHandler = void (*)();

// The record's two sample slots.
enum class UndoSlot {
    Replaced = 0, // the samples an insertion or a mix replaced
    Data = 1,     // the samples removed, or a range as it was before an in-place change
};

struct UndoRecord {
    UndoHandler pfnUndo = nullptr; // the handler of the last operation
    // 0 after an operation; each Undo toggles it. The volume steps keep their direction
    // here instead (1 increase, 0 decrease).
    WORD bUndone = 0;
    LONG UndoPos = 0;             // first frame of the last operation's range
    LONG UndoSamples = 0;         // frames in that range, or frames it inserted
    LONG UndoReplacedSamples = 0; // frames held in UndoReplacedSlot
    HGLOBAL UndoDataSlot = 0;
    HGLOBAL UndoReplacedSlot = 0;
    WORD bUndoFadeIn = 0; // direction of the last fade (1 in, 0 out)
    // Set when a copy the next Undo would need could not be made in the transaction that
    // is running; EndEdit then leaves Undo disabled, because nothing could bring those
    // samples back.
    bool copy_lost = false;
};

extern UndoRecord UndoRec;
// Enables the Undo command.
extern bool bUndoAvailable;

// Opens a transaction: first has the clipboard render what it still only promises, so
// that it keeps the samples as they are before the change.
void StartEdit();
// Closes a transaction: Undo enabled (unless a copy it needs was lost), the sound
// modified, the embedding clients told, EDpos = UndoPos, and the window brought up to
// date. The selection is always left inside the sound.
void EndEdit();

// Copies frames [pos, pos + count) into `slot`, replacing what it held. Returns count,
// or 0 for an empty range, a range outside the sound, or after "Out of memory." (the
// slot is then empty and the transaction's copy counts as lost).
LONG SaveUndoSamples(UndoSlot slot, LONG pos, LONG count);
// SaveUndoSamples for a change that makes the copy itself, in the pass that changes the
// frames: the slot gets a block for frames [pos, pos + count) and the call returns where
// their bytes go, locked until CloseUndoCopy. Returns nullptr where SaveUndoSamples
// returns 0 (the copy then counts as lost after "Out of memory.").
BYTE* OpenUndoCopy(UndoSlot slot, LONG pos, LONG count);
void CloseUndoCopy(UndoSlot slot);
// SaveUndoSamples, then removes the frames from the sound even when the copy failed.
// Sets EDSamples = 0. A range outside the sound removes nothing.
void CutSamples(UndoSlot slot, LONG pos, LONG count);
// Inserts the slot's `count` frames at pos, frees the slot and selects them
// (EDSamples = count). Returns count, or 0 when nothing was inserted: an empty slot, a
// position outside the sound, or a sound that cannot grow ("Out of memory."; the slot
// keeps its samples).
LONG RestoreUndoSamples(UndoSlot slot, LONG pos, LONG count);
// Frees both slots; at program end.
void FreeUndo();

// The Undo command: ignored while Undo is disabled; otherwise one transaction that
// toggles bUndone and runs the handler.
void UndoCommand();

// The handlers, installed by the operations.
void undo_delete();
void undo_paste();
void undo_mute();
void undo_normalize();
void undo_echo();
void undo_fade();
void undo_reverse();
void undo_volume();
void undo_speed();
