/*
 * Offers the sound to other programs through the clipboard as a wave image, as links and as a
 * picture with its label. CutOrCopyObj places the wave and the links at once and only promises the
 * native format and the picture, by setting them with a zero handle. When a promised format is
 * asked for, RenderFormat builds it with the same Get functions and passes it on through put. Each
 * Get function returns a handle the caller owns, or zero on failure.
 */
#include "shell/clipboard_render.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "props/picture_control.h"
#include "shell/app.h"
#include "sndfile/riff_wave.h"

#include <algorithm>
#include <cstring>

// RenderDelayedFormats does nothing unless this is set.
bool bDelayedRendering = false;
// Read whenever a wave image is built, so it must be set before CutOrCopyObj, which builds the
// CF_WAVE block at once.
bool bSelectionOnly = false;

namespace {

constexpr UINT kClipboardBusy = 164;
constexpr UINT kOutOfMemory = 110;
// Both the first size of the memory block and the step by which the stream enlarges it.
constexpr DWORD kGrowBy = 4096;
constexpr std::size_t kLinkBytes = 256;
constexpr int kLabelInPicture = 25;
constexpr int kPictureSide = 32;
constexpr char kClassName[] = "velmora";

// The sample data the wave image holds: the selection while only the selection is asked
// for, else the whole sound. A compressed sound always goes whole, as its blocks cannot be
// split at any sample.
SampleSpan native_data()
{
    SampleSpan whole{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
    if (!bSelectionOnly || !IsPlainPcm(*Doc.Sformat) || !Doc.Sdata.bytes)
        return whole;
    // The start is held within the sound first, so the upper bound for the count cannot fall below
    // zero. With 1000 samples, a start of 900 and a selection of 300, the count becomes 100.
    LONG const first = std::clamp<LONG>(Doc.EDpos, 0, Doc.Snvalid);
    LONG const count = std::clamp<LONG>(Doc.EDSamples, 0, Doc.Snvalid - first);
    auto const offset = static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, first));
    return SampleSpan{Doc.Sdata.bytes + offset, static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, count)), count};
}

// A bitmap of the picture the control shows: the document's picture when the control
// holds one made from it, else the default picture.
HBITMAP shown_picture()
{
    if (Doc.Picture && HasDocumentPictureBitmap()) {
        // If the document's picture cannot be converted, the default picture below is used
        // instead.
        if (HBITMAP bitmap = DibToBitmap(Doc.Picture))
            return bitmap;
    }
    HGLOBAL const dib = DefaultPictureDib();
    if (!dib)
        return 0;
    HBITMAP const bitmap = DibToBitmap(dib);
    // The bitmap no longer needs the DIB it was made from.
    GlobalFree(dib);
    return bitmap;
}

// Records the picture: the bitmap at (0, 0) at its own size, the label under it, in a
// window of width x height.
HMETAFILE record_picture(HBITMAP bitmap, int bw, int bh, const char* label, int n, int width, int height)
{
    HDC const meta = CreateMetaFile(nullptr);
    if (!meta)
        return 0;
    // The extent gives the drawing its own units; a player of an anisotropic metafile stretches
    // them to the size it wants.
    SetWindowOrg(meta, 0, 0);
    SetWindowExt(meta, width, height);
    if (HDC const source = CreateCompatibleDC(0)) {
        HGDIOBJ const old = SelectObject(source, bitmap);
        BitBlt(meta, 0, 0, bw, bh, source, 0, 0, SRCCOPY);
        // The bitmap must leave the DC before its owner can delete it.
        SelectObject(source, old);
        DeleteDC(source);
    }
    if (n > 0) // an empty label draws nothing; it still takes its line's height
        TextOut(meta, 0, bh, label, n);
    return CloseMetaFile(meta);
}

// Hands `block` to the clipboard under `format`; frees it (with the metafile a picture
// block holds) when the clipboard does not take it.
void put(UINT format, HGLOBAL block)
{
    // After a successful call the block belongs to the clipboard and must not be touched. A zero
    // block stops here, because passing it on would count as a promise to render later.
    if (!block || SetClipboardData(format, block))
        return;
    if (format == CF_METAFILEPICT) {
        if (auto* picture = static_cast<METAFILEPICT*>(GlobalLock(block))) {
            DeleteMetaFile(picture->hMF);
            GlobalUnlock(block);
        }
    }
    GlobalFree(block);
}

} // namespace

HGLOBAL GetNative(HWND)
{
    // native_data reads the format without a test of its own, so a document without one must stop
    // here.
    if (!Doc.Sformat)
        return 0;
    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, kGrowBy);
    if (!block)
        return 0;
    HMMIO const stream = mmioOpenMemory(block, 0, kGrowBy, MMIO_READWRITE);
    if (!stream) {
        GlobalFree(block);
        return 0;
    }
    bool const written = write_sound(stream, *Doc.Sformat, Doc.Sformatsize, native_data()) != 0;
    // Writing may have enlarged and moved the block, so from here on the stream's handle counts,
    // not the first one. It has to be fetched before the stream is closed.
    HGLOBAL const final_block = mmioGetMemoryBlock(stream);
    mmioClose(stream, 0);
    if (!written) {
        ShowMessage(kOutOfMemory, MB_ICONSTOP);
        GlobalFree(final_block);
        return 0;
    }
    return final_block;
}

HGLOBAL GetLink(HWND)
{
    // class, document, item and the closing zero, all within the 256 bytes
    char link[kLinkBytes] = {};
    std::size_t const class_bytes = sizeof kClassName; // with its zero
    // The class takes 8 bytes with its zero, which leaves 245 for the document name; a longer name
    // is cut.
    std::size_t const room = kLinkBytes - class_bytes - 3; // the document's, item's and closing zeros
    std::size_t const doc_chars = std::min(Doc.DocName.size(), room);
    std::memcpy(link, kClassName, class_bytes);
    std::memcpy(link + class_bytes, Doc.DocName.data(), doc_chars);
    // The three zeros come from the cleared buffer. For C:\a.wav the length is 8 + 8 + 3 = 19,
    // with an empty item between the last zeros.
    std::size_t const length = class_bytes + doc_chars + 3;

    HGLOBAL const block = GlobalAlloc(GMEM_FIXED | GMEM_DDESHARE | GMEM_ZEROINIT, static_cast<DWORD>(length));
    if (!block)
        return 0;
    void* const bytes = GlobalLock(block);
    if (!bytes) {
        GlobalFree(block);
        return 0;
    }
    std::memcpy(bytes, link, length);
    GlobalUnlock(block);
    return block;
}

HBITMAP Getbitmap(HWND window)
{
    HBITMAP const shown = shown_picture();
    if (!shown)
        return 0;
    BITMAP info{};
    GetObject(shown, sizeof info, &info);
    // A larger picture is cropped to its top left 32 x 32 pixels, not scaled; a smaller one keeps
    // its size.
    int const width = std::min(info.bmWidth, kPictureSide);
    int const height = std::min(info.bmHeight, kPictureSide);

    HBITMAP copy = 0;
    HDC const dc = GetDC(window);
    // Each handle is made only if the one before it exists, so the clean-up below tests them one
    // by one.
    HDC const source = dc ? CreateCompatibleDC(dc) : 0;
    HDC const dest = source ? CreateCompatibleDC(dc) : 0;
    if (dest)
        copy = CreateCompatibleBitmap(dc, width, height);
    if (copy) {
        HGDIOBJ const old_source = SelectObject(source, shown);
        HGDIOBJ const old_dest = SelectObject(dest, copy);
        BitBlt(dest, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SelectObject(dest, old_dest);
        SelectObject(source, old_source);
    }
    if (dest)
        DeleteDC(dest);
    if (source)
        DeleteDC(source);
    if (dc)
        ReleaseDC(window, dc);
    DeleteObject(shown);
    return copy;
}

HGLOBAL GetMetafilePict(HWND window)
{
    HBITMAP const bitmap = Getbitmap(window);
    if (!bitmap)
        return 0;
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    int const bw = info.bmWidth;
    int const bh = info.bmHeight;

    // At most 25 characters of the label are drawn, and the limit also holds if the label has no
    // closing zero.
    int const n = static_cast<int>(strnlen(Doc.Label, std::min<std::size_t>(kLabelInPicture, sizeof Doc.Label)));
    HDC const dc = GetDC(window);
    if (!dc) {
        DeleteObject(bitmap);
        return 0;
    }
    SIZE text{};
    GetTextExtentPoint(dc, Doc.Label, n, &text);
    // At least 1, as both values are divisors below.
    LONG const x_per_inch = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
    LONG const y_per_inch = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(window, dc);

    // The label stands under the bitmap, so the wider of the two sets the width while the heights
    // add up.
    int const width = std::max<int>(text.cx, bw);
    int const height = text.cy + bh;
    HMETAFILE const metafile = record_picture(bitmap, bw, bh, Doc.Label, n, width, height);
    DeleteObject(bitmap);
    if (!metafile)
        return 0;

    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(METAFILEPICT));
    auto* const picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    if (!picture) {
        if (block)
            GlobalFree(block);
        // No block holds the metafile yet, so it must be deleted here.
        DeleteMetaFile(metafile);
        return 0;
    }
    picture->mm = MM_ANISOTROPIC;
    // Extents are in hundredths of a millimetre, 2540 to the inch: at 96 dots per inch, a height
    // of 48 pixels gives 1270.
    picture->xExt = static_cast<std::int16_t>(MulDiv32(width, 2540, x_per_inch));
    picture->yExt = static_cast<std::int16_t>(MulDiv32(height, 2540, y_per_inch));
    picture->hMF = metafile;
    GlobalUnlock(block);
    return block;
}

bool CutOrCopyObj(bool copy)
{
    if (!OpenClipboard(App.hwndApp)) {
        ShowMessage(kClipboardBusy, MB_ICONEXCLAMATION);
        return false;
    }
    // Emptying also makes our window the clipboard's owner, the one that is asked for promised
    // formats later.
    EmptyClipboard();
    SetClipboardData(App.cfNative, 0);
    put(CF_WAVE, GetNative(App.hwndApp));
    put(App.cfOwnerLink, GetLink(App.hwndApp));
    // An object link needs a file to point to, so a new or embedded sound offers none, and neither
    // does a Cut.
    if (copy && Doc.DocKind == KIND_FILE)
        put(App.cfObjectLink, GetLink(App.hwndApp));
    SetClipboardData(CF_METAFILEPICT, 0);
    CloseClipboard();
    return true;
}

void RenderFormat(UINT format)
{
    // The clipboard is not opened here: whoever asks for the format must already have it open, or
    // SetClipboardData fails.
    HGLOBAL block = 0;
    if (format == CF_METAFILEPICT)
        block = GetMetafilePict(App.hwndApp);
    else if (format == App.cfNative)
        block = GetNative(App.hwndApp);
    else if (format == App.cfObjectLink || format == App.cfOwnerLink)
        block = GetLink(App.hwndApp);
    else
        return;
    put(format, block);
}

void RenderDelayedFormats()
{
    // If another program has since taken the clipboard, our promises are void and nothing is
    // rendered.
    if (bDelayedRendering && App.hwndApp && GetClipboardOwner() == App.hwndApp)
        SendMessage(App.hwndApp, WM_RENDERALLFORMATS, 0, 0);
}
