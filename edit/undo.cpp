#include "edit/undo.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "edit/effects.h"
#include "edit/edit_ops.h"
#include "edit_internal.h"

#include <limits>

UndoRecord UndoRec;
bool bUndoAvailable = false;

using namespace edit_detail;

namespace {

constexpr DWORD kSpareBytes = 4;

HGLOBAL& slot_block(UndoSlot slot) { return slot == UndoSlot::Data ? UndoRec.UndoDataSlot : UndoRec.UndoReplacedSlot; }

void free_slot(UndoSlot slot)
{
    HGLOBAL& block = slot_block(slot);
    if (block)
        GlobalFree(block);
    block = 0;
}

// Records the count of a slot; for the data slot also where its frames came from.
void set_slot_count(UndoSlot slot, LONG pos, LONG count)
{
    if (slot == UndoSlot::Data) {
        UndoRec.UndoPos = pos;
        UndoRec.UndoSamples = count;
    } else {
        UndoRec.UndoReplacedSamples = count;
    }
}

// The bytes of frames [pos, pos + count). A range that reaches the end of the sound
// takes every byte the sound holds, so that a compressed sound taken whole keeps its
// last, partly counted block.
DWORD range_bytes(LONG pos, LONG count)
{
    DWORD const start = frame_offset(pos);
    DWORD const end = pos + count == Doc.Snvalid ? Doc.SdataBytes : frame_offset(pos + count);
    return end > start ? end - start : 0;
}

// Puts a slot back over frames [pos, pos + count) without inserting, and frees it.
// Copies no more than the slot holds and the sound has from pos on.
bool copy_slot_back(UndoSlot slot, LONG pos, LONG count)
{
    HGLOBAL& block = slot_block(slot);
    if (count <= 0)
        return true;
    if (!block || !range_in_sound(pos, count)) {
        UndoRec.copy_lost = true;
        return false;
    }
    DWORD const bytes = std::min(GlobalSize(block), range_bytes(pos, count));
    auto const* from = static_cast<const BYTE*>(GlobalLock(block));
    if (from)
        copy_in_parts(Doc.Sdata.bytes + frame_offset(pos), from, bytes);
    GlobalUnlock(block);
    NoteSamplesChanged(pos, pos + count);
    free_slot(slot);
    Doc.EDSamples = count;
    return true;
}

// Replaces frames [pos, pos + out_count) by the in_count frames of `in`, keeping the
// replaced frames in `out`. The sound is resized once: before the gap is opened when it
// grows, so that a sound that cannot grow is left exactly as it was, and after the tail
// has moved down when it shrinks. Returns false when nothing was changed.
bool swap_range(UndoSlot out, UndoSlot in, LONG pos, LONG out_count, LONG in_count)
{
    if (in_count > 0 && !slot_block(in)) {
        UndoRec.copy_lost = true;
        return false;
    }
    if (!range_in_sound(pos, out_count))
        return false;
    LONG const old_count = Doc.Snvalid;
    if (in_count > 0 && !editable()) {
        // Only a compressed sound taken whole gets here (a paste into an empty sound): it
        // goes out whole and comes back as the block it was.
        if (out_count != old_count)
            return false;
        CutSamples(out, pos, out_count);
        return RestoreUndoSamples(in, 0, in_count) != 0;
    }
    std::int64_t const new_count = static_cast<std::int64_t>(old_count) - out_count + in_count;
    if (in_count > out_count && !grow_sound(new_count))
        return false;
    SaveUndoSamples(out, pos, out_count);
    NoteSamplesChanged(pos, in_count == out_count ? pos + in_count : kToSoundEnd);
    LONG const tail = old_count - pos - out_count;
    move_in_parts(Doc.Sdata.bytes + frame_offset(pos + in_count), Doc.Sdata.bytes + frame_offset(pos + out_count),
              static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, tail)));
    if (in_count > 0) {
        HGLOBAL const block = slot_block(in);
        DWORD const bytes = std::min(GlobalSize(block), frame_offset(pos + in_count) - frame_offset(pos));
        auto const* from = static_cast<const BYTE*>(GlobalLock(block));
        if (from)
            move_in_parts(Doc.Sdata.bytes + frame_offset(pos), from, bytes);
        GlobalUnlock(block);
        free_slot(in);
    }
    if (in_count < out_count)
        shrink_sound(static_cast<LONG>(new_count));
    Doc.EDSamples = in_count;
    return true;
}

// Undo toggled bUndone before the handler ran; a handler that could change nothing
// toggles it back, so the record still says which state the sound is in.
void keep_state() { UndoRec.bUndone = UndoRec.bUndone ? 0 : 1; }

void select_undo_range()
{
    Doc.EDpos = UndoRec.UndoPos;
    Doc.EDSamples = UndoRec.UndoSamples;
}

// The handlers of the effects that keep a copy of their range: undone, the copy goes
// back; done again, the effect runs again on the same range.
template <typename Redo>
void undo_copied_range(Redo redo)
{
    if (UndoRec.bUndone) {
        if (!copy_slot_back(UndoSlot::Data, UndoRec.UndoPos, UndoRec.UndoSamples))
            keep_state();
        return;
    }
    select_undo_range();
    if (!redo())
        keep_state();
}

} // namespace

namespace edit_detail {

bool range_in_sound(LONG pos, LONG count)
{
    if (!Doc.Sformat || pos < 0 || count < 0 || static_cast<std::int64_t>(pos) + count > Doc.Snvalid)
        return false;
    return count == 0 || Doc.Sdata;
}

bool grow_sound(std::int64_t frames)
{
    const SoundFormat& f = *Doc.Sformat;
    std::int64_t limit = 0;
    if (f.nAvgBytesPerSec != 0)
        limit = static_cast<std::int64_t>(kMaxGlobalBlockBytes - kSpareBytes) * f.nSamplesPerSec / f.nAvgBytesPerSec;
    limit = std::min<std::int64_t>(limit, std::numeric_limits<LONG>::max());
    if (frames < 0 || frames > limit) {
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return false;
    }
    return AllocSamples(static_cast<LONG>(frames));
}

void shrink_sound(LONG frames)
{
    if (AllocSamples(frames))
        return;
    if (Doc.Sdata && Doc.Snvalid > frames) {
        Doc.Snvalid = frames;
        Doc.SdataBytes = static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, frames));
        Doc.Scurpos = std::min(Doc.Scurpos, frames);
    }
}

WaitCursor::WaitCursor() { Shell().set_wait_cursor(true); }

WaitCursor::~WaitCursor() { restore(); }

void WaitCursor::restore()
{
    if (m_on)
        Shell().set_wait_cursor(false);
    m_on = false;
}

} // namespace edit_detail

void StartEdit()
{
    UndoRec.copy_lost = false;
    Shell().render_delayed_formats();
}

void EndEdit()
{
    bUndoAvailable = !UndoRec.copy_lost;
    Doc.bModified = true;
    Shell().notify_clients_changed();
    Doc.EDpos = UndoRec.UndoPos;
    // A position or length left over from an earlier operation must not put the
    // selection outside the sound.
    Doc.EDpos = std::clamp<LONG>(Doc.EDpos, 0, Doc.Snvalid);
    Doc.EDSamples = std::clamp<LONG>(Doc.EDSamples, 0, Doc.Snvalid - Doc.EDpos);
    Shell().update_position(true);
}

BYTE* OpenUndoCopy(UndoSlot slot, LONG pos, LONG count)
{
    free_slot(slot);
    if (count <= 0 || !range_in_sound(pos, count)) {
        if (slot == UndoSlot::Data)
            UndoRec.UndoSamples = 0;
        else
            UndoRec.UndoReplacedSamples = 0;
        return nullptr;
    }
    DWORD const bytes = range_bytes(pos, count);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
    auto* to = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!to) {
        if (block)
            GlobalFree(block);
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        // The slot holds nothing now; say so, and keep the position of this operation so
        // that EndEdit puts the caret where it happened.
        set_slot_count(slot, pos, 0);
        UndoRec.copy_lost = true;
        return nullptr;
    }
    slot_block(slot) = block;
    set_slot_count(slot, pos, count);
    return to;
}

void CloseUndoCopy(UndoSlot slot)
{
    if (slot_block(slot))
        GlobalUnlock(slot_block(slot));
}

LONG SaveUndoSamples(UndoSlot slot, LONG pos, LONG count)
{
    BYTE* const to = OpenUndoCopy(slot, pos, count);
    if (!to)
        return 0;
    copy_in_parts(to, Doc.Sdata.bytes + frame_offset(pos), range_bytes(pos, count));
    CloseUndoCopy(slot);
    return count;
}

void CutSamples(UndoSlot slot, LONG pos, LONG count)
{
    SaveUndoSamples(slot, pos, count);
    if (count <= 0 || !range_in_sound(pos, count))
        return;
    LONG const tail = Doc.Snvalid - count - pos;
    NoteSamplesChanged(pos, kToSoundEnd);
    move_in_parts(Doc.Sdata.bytes + frame_offset(pos), Doc.Sdata.bytes + frame_offset(pos + count),
              static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, tail)));
    shrink_sound(Doc.Snvalid - count);
    Doc.EDSamples = 0;
}

LONG RestoreUndoSamples(UndoSlot slot, LONG pos, LONG count)
{
    if (count <= 0)
        return 0;
    HGLOBAL& block = slot_block(slot);
    if (!block || !Doc.Sformat || pos < 0 || pos > Doc.Snvalid) {
        UndoRec.copy_lost = true;
        return 0;
    }
    if (Doc.Snvalid == 0 && !editable()) {
        // A compressed sound taken whole: its block becomes the sound again, every byte.
        AdoptSampleData(block, count, GlobalSize(block));
        block = 0;
        Doc.EDSamples = count;
        return count;
    }
    if (!grow_sound(static_cast<std::int64_t>(Doc.Snvalid) + count))
        return 0;
    NoteSamplesChanged(pos, kToSoundEnd);
    move_in_parts(Doc.Sdata.bytes + frame_offset(pos + count), Doc.Sdata.bytes + frame_offset(pos),
              static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid - count - pos)));
    DWORD const bytes = std::min(GlobalSize(block), frame_offset(pos + count) - frame_offset(pos));
    auto const* from = static_cast<const BYTE*>(GlobalLock(block));
    if (from)
        move_in_parts(Doc.Sdata.bytes + frame_offset(pos), from, bytes);
    GlobalUnlock(block);
    free_slot(slot);
    Doc.EDSamples = count;
    return count;
}

void FreeUndo()
{
    free_slot(UndoSlot::Data);
    free_slot(UndoSlot::Replaced);
}

void UndoCommand()
{
    if (!bUndoAvailable || !UndoRec.pfnUndo)
        return;
    StartEdit();
    UndoRec.bUndone = UndoRec.bUndone ? 0 : 1;
    UndoRec.pfnUndo();
    EndEdit();
}

void undo_delete()
{
    if (UndoRec.bUndone) {
        if (RestoreUndoSamples(UndoSlot::Data, UndoRec.UndoPos, UndoRec.UndoSamples) == 0 && UndoRec.UndoSamples > 0)
            keep_state();
    } else {
        CutSamples(UndoSlot::Data, UndoRec.UndoPos, UndoRec.UndoSamples);
    }
    UndoRec.pfnUndo = undo_delete;
}

void undo_paste()
{
    bool changed = false;
    if (UndoRec.bUndone)
        changed = swap_range(UndoSlot::Data, UndoSlot::Replaced, UndoRec.UndoPos, UndoRec.UndoSamples,
                             UndoRec.UndoReplacedSamples);
    else
        changed = swap_range(UndoSlot::Replaced, UndoSlot::Data, UndoRec.UndoPos, UndoRec.UndoReplacedSamples,
                             UndoRec.UndoSamples);
    if (!changed)
        keep_state();
    UndoRec.pfnUndo = undo_paste;
}

void undo_mute()
{
    undo_copied_range([] {
        if (!selection_in_sound() || Doc.EDSamples == 0)
            return false;
        do_mute();
        return true;
    });
    UndoRec.pfnUndo = undo_mute;
}

void undo_normalize()
{
    undo_copied_range(normalize_range);
    UndoRec.pfnUndo = undo_normalize;
}

void undo_echo()
{
    undo_copied_range(echo_range);
    UndoRec.pfnUndo = undo_echo;
}

void undo_fade()
{
    undo_copied_range([] {
        if (!selection_in_sound())
            return false;
        do_fade(UndoRec.bUndoFadeIn);
        return true;
    });
    UndoRec.pfnUndo = undo_fade;
}

void undo_reverse()
{
    select_undo_range();
    do_reverse();
    UndoRec.pfnUndo = undo_reverse;
}

void undo_volume()
{
    select_undo_range();
    do_volume(UndoRec.bUndone);
    UndoRec.pfnUndo = undo_volume;
}

void undo_speed()
{
    select_undo_range();
    if (UndoRec.bUndone) {
        if (!speed_slower_range())
            keep_state();
    } else {
        do_speedfast();
    }
    UndoRec.pfnUndo = undo_speed;
}
