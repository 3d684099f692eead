/*
 * Owns the memory behind the one open sound: it allocates, adopts, resizes and frees the format
 * record and the sample buffer, and keeps the counts in Doc in step with them. Both blocks stay
 * locked while the document holds them, so their pointers can be used directly, and the free
 * helpers undo that lock. Changes to the samples are gathered into a single range that
 * TakeSampleChanges hands over and clears. When loading, the format has to be adopted before the
 * samples, because AdoptSampleData consults it.
 */
#include "core/document.h"

#include "core/shell_hooks.h"
#include "resources/string_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

SoundDocument Doc;
Settings AppSettings;

namespace {

constexpr UINT kOutOfMemory = 110;
constexpr UINT kUntitled = 139;
constexpr DWORD kSpareBytes = 4;

SampleChanges g_changes;

void free_data()
{
    NoteSamplesChanged(0, kToSoundEnd);
    if (Doc.Sdata.handle) {
        GlobalUnlock(Doc.Sdata.handle);
        GlobalFree(Doc.Sdata.handle);
    }
    Doc.Sdata = SampleBuffer{};
    Doc.SdataBytes = 0;
}

void free_format()
{
    // The same bytes mean other sample values under another format, so the whole sound counts as
    // changed.
    NoteSamplesChanged(0, kToSoundEnd);
    if (Doc.hSformat) {
        GlobalUnlock(Doc.hSformat);
        GlobalFree(Doc.hSformat);
    }
    Doc.hSformat = 0;
    Doc.Sformat = nullptr;
}

// The pointer of a block that stays locked once while the document holds it.
BYTE* current_pointer(HGLOBAL block)
{
    // The extra lock only fetches the address: the count goes from 1 to 2 and back to 1, so the
    // block remains locked.
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    GlobalUnlock(block);
    return bytes;
}

} // namespace

const std::string& UntitledText()
{
    static const std::string text{resources::program_string(kUntitled)};
    return text;
}

bool SetDocumentFormat(const void* record, WORD size)
{
    // A record shorter than SoundFormat still gets a full-sized block, whose missing tail reads as
    // zeros.
    WORD const bytes = size < sizeof(SoundFormat) ? WORD{sizeof(SoundFormat)} : size;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    void* pointer = block ? GlobalLock(block) : nullptr;
    if (!pointer) {
        if (block)
            GlobalFree(block);
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return false;
    }
    std::memcpy(pointer, record, size);
    // The old record goes only after the copy is complete, so a failure above leaves it in place
    // and `record` may even point into it.
    free_format();
    Doc.hSformat = block;
    Doc.Sformat = static_cast<SoundFormat*>(pointer);
    Doc.Sformatsize = bytes;
    return true;
}

// The block is kept, not copied, and is locked here until free_format. It must not be the block
// the document already holds, which is freed first.
void AdoptFormat(HGLOBAL block, WORD size)
{
    free_format();
    Doc.hSformat = block;
    Doc.Sformat = static_cast<SoundFormat*>(GlobalLock(block));
    Doc.Sformatsize = Doc.Sformat ? size : 0;
    if (!Doc.Sformat)
        Doc.hSformat = 0;
}

void FreeSound()
{
    // The device has to be idle before the blocks it may be using are freed.
    Shell().stop_and_wait();
    free_format();
    free_data();
    Doc.Sformatsize = 0;
    Doc.Scurpos = 0;
    Doc.Snvalid = 0;
    Doc.Metadata = KeptMetadata{};
}

bool ResetFormatFromSettings()
{
    FreeSound();
    Doc.bReadonly = false;
    DWORD rate = RateFromCode(AppSettings.SamplingRate);
    // A code without a known rate falls back to code 11, the default in Settings.
    if (rate == 0)
        rate = RateFromCode(11);
    SoundFormat const format = FormatForCompression(AppSettings.Compression, AppSettings.Stereo, rate);
    bool const ok = SetDocumentFormat(&format, sizeof format);
    Shell().reset_view();
    return ok;
}

bool AllocSamples(LONG n)
{
    if (n < 0)
        n = 0;
    LONG const data_bytes = Doc.Sformat ? SamplesToBytes(*Doc.Sformat, n) : 0;
    // The spare bytes are added even for n = 0, so the block is never empty: 1000 samples of 8-bit
    // mono PCM take 1004 bytes.
    DWORD const bytes = static_cast<DWORD>(data_bytes) + kSpareBytes;
    if (Doc.Sdata && Doc.Snvalid != 0) {
        if (!GlobalReAlloc(Doc.Sdata.handle, bytes, GMEM_MOVEABLE)) {
            ShowMessage(kOutOfMemory, MB_ICONSTOP);
            return false;
        }
        // Resizing may move the block, so the old pointer must be replaced. Frames beyond the old
        // length hold undefined values until the caller fills them.
        Doc.Sdata.bytes = current_pointer(Doc.Sdata.handle);
    } else {
        free_data();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
        auto* pointer = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
        if (!pointer) {
            if (block)
                GlobalFree(block);
            // free_data has already dropped the old buffer, so the counts must follow it to zero.
            Doc.Snvalid = 0;
            Doc.Scurpos = 0;
            ShowMessage(kOutOfMemory, MB_ICONSTOP);
            return false;
        }
        Doc.Sdata = SampleBuffer{block, pointer};
    }
    // The frames past the shorter length are new, or gone.
    if (n != Doc.Snvalid)
        NoteSamplesChanged(std::min(n, Doc.Snvalid), kToSoundEnd);
    // Set only after the comparison above, which needs the old length: shrinking from 1000 to 800
    // notes the frames from 800 on.
    Doc.Snvalid = n;
    Doc.SdataBytes = static_cast<DWORD>(data_bytes);
    if (Doc.Scurpos > n)
        Doc.Scurpos = n;
    return true;
}

void AdoptSampleData(HGLOBAL block, LONG samples, DWORD bytes)
{
    free_data();
    auto* pointer = static_cast<BYTE*>(GlobalLock(block));
    if (!pointer) {
        Doc.Snvalid = 0;
        return;
    }
    Doc.Sdata = SampleBuffer{block, pointer};
    Doc.Snvalid = samples < 0 ? 0 : samples;
    DWORD held = bytes;
    if (Doc.Sformat && IsPlainPcm(*Doc.Sformat)) {
        auto const whole = static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid));
        // Cuts a trailing partial frame: 100 samples of 16-bit mono in 201 bytes hold 200. A block
        // shorter than its sample count keeps its real size.
        held = whole < bytes ? whole : bytes;
    }
    Doc.SdataBytes = held;
    Doc.Scurpos = 0;
}

void NoteSamplesChanged(LONG first_frame, LONG end_frame)
{
    first_frame = std::max<LONG>(first_frame, 0);
    if (end_frame <= first_frame)
        return;
    if (!g_changes.any) {
        g_changes = SampleChanges{true, first_frame, end_frame};
        return;
    }
    // Only one range is kept, so distant changes merge with everything between them: 10 to 20 and
    // 50 to 60 become 10 to 60.
    g_changes.first = std::min(g_changes.first, first_frame);
    g_changes.end = std::max(g_changes.end, end_frame);
}

SampleChanges TakeSampleChanges() { return std::exchange(g_changes, SampleChanges{}); }
