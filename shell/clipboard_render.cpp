#include "shell/clipboard_render.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "shell/app.h"
#include "sndfile/riff_wave.h"

#include <algorithm>

bool bDelayedRendering = false;
bool bSelectionOnly = false;

namespace {

constexpr UINT kClipboardBusy = 164;
constexpr UINT kOutOfMemory = 110;
constexpr DWORD kGrowBy = 4096;

// The range the clipboard gets, fixed when Cut or Copy put it there.
LONG g_first = 0;
LONG g_count = 0;
bool g_whole = true;

} // namespace

HGLOBAL RenderWave()
{
    if (!Doc.Sformat) {
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return 0;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, kGrowBy);
    HMMIO stream = block ? mmioOpenMemory(block, 0, kGrowBy, MMIO_READWRITE) : 0;
    if (!stream) {
        if (block)
            GlobalFree(block);
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return 0;
    }
    SampleSpan data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
    if (!g_whole && IsPlainPcm(*Doc.Sformat)) {
        LONG const first = std::min(g_first, Doc.Snvalid);
        LONG const count = std::min(g_count, Doc.Snvalid - first);
        auto const offset = static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, first));
        data = SampleSpan{Doc.Sdata.bytes + offset, static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, count)), count};
    }
    bool const written = write_sound(stream, *Doc.Sformat, Doc.Sformatsize, data) != 0;
    HGLOBAL const final_block = mmioGetMemoryBlock(stream);
    mmioClose(stream, 0);
    if (!written) {
        GlobalFree(final_block);
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        return 0;
    }
    return final_block;
}

bool CutOrCopyObj(bool)
{
    if (!OpenClipboard(App.hwndApp)) {
        ShowMessage(kClipboardBusy, MB_ICONEXCLAMATION);
        return false;
    }
    EmptyClipboard();
    g_whole = !bSelectionOnly || Doc.EDSamples == 0;
    g_first = Doc.EDpos;
    g_count = Doc.EDSamples;
    SetClipboardData(CF_WAVE, 0);
    CloseClipboard();
    return true;
}

void RenderFormat(UINT format)
{
    if (format != CF_WAVE)
        return;
    if (HGLOBAL block = RenderWave())
        SetClipboardData(CF_WAVE, block);
}

void RenderDelayedFormats()
{
    if (!bDelayedRendering || GetClipboardOwner() != App.hwndApp)
        return;
    if (OpenClipboard(App.hwndApp)) {
        for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
            GetClipboardData(format);
        CloseClipboard();
    }
    bDelayedRendering = false;
}
