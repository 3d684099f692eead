// The readers of outside pictures: a packed device-independent bitmap (a sound's
// picture, clipboard bitmaps), with or without a bitmap file header in front; an icon
// image (colour rows, then mask rows); and a metafile in the standard layout (clipboard
// and embedding pictures). Each input is tried as all of them; whatever is accepted is
// drawn, converted back and released, and every block and object must be gone afterwards.

#include "platform/gdi.h"
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void try_dib(std::uint8_t const* data, std::size_t size)
{
    // The reader gets its own block of exactly the input's size, as a picture block would be.
    DWORD const bytes = static_cast<DWORD>(size);
    platform::gdi::PackedDibLayout layout;
    if (!platform::gdi::CheckPackedDib(data, bytes, &layout))
        return;
    check(std::uint64_t{layout.header_bytes} + layout.color_table_bytes + layout.image_bytes <= size);
    HBITMAP const bitmap = platform::gdi::CreateBitmapFromPackedDib(0, data, bytes);
    if (!bitmap)
        return;
    HDC const memory = CreateCompatibleDC(0);
    HBITMAP const canvas = CreateCompatibleBitmap(0, 16, 16);
    HGDIOBJ const old = SelectObject(memory, canvas);
    platform::gdi::DrawPackedDib(memory, -3, -2, data, bytes);
    // Back to a DIB at the depth the input names, and that one must read again.
    HGLOBAL const block = platform::gdi::CreatePackedDib(0, bitmap, layout.bit_count);
    if (block) {
        void const* packed = GlobalLock(block);
        HBITMAP const again = platform::gdi::CreateBitmapFromPackedDib(0, packed, GlobalSize(block));
        check(again != 0);
        DeleteObject(again);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(canvas);
    DeleteObject(bitmap);
}

void try_icon(std::uint8_t const* data, std::size_t size)
{
    HICON const icon = platform::gdi::CreateIconFromPackedDib(data, static_cast<DWORD>(size));
    if (!icon)
        return;
    HDC const memory = CreateCompatibleDC(0);
    HBITMAP const canvas = CreateCompatibleBitmap(0, 16, 16);
    HGDIOBJ const old = SelectObject(memory, canvas);
    DrawIcon(memory, -1, 3, icon);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(canvas);
    DestroyIcon(icon);
}

void try_metafile(std::uint8_t const* data, std::size_t size)
{
    HMETAFILE const metafile = platform::gdi::CreateMetaFileFromBytes(data, static_cast<DWORD>(size));
    if (!metafile)
        return;
    HDC const memory = CreateCompatibleDC(0);
    HBITMAP const canvas = CreateCompatibleBitmap(0, 32, 24);
    HGDIOBJ const old = SelectObject(memory, canvas);
    SetMapMode(memory, MM_ANISOTROPIC);
    SetViewportExt(memory, 32, 24);
    PlayMetaFile(memory, metafile);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(canvas);
    DeleteMetaFile(metafile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::size_t const objects_before = [] {
        GetStockObject(WHITE_BRUSH); // the stock objects exist from the first call on
        return platform::gdi::test::LiveObjectCount();
    }();
    std::size_t const blocks_before = platform::test::LiveBlockCount();
    if (size > (1u << 22))
        return 0;
    // Heap copies, so that a read past the input is caught at its very end.
    std::vector<std::uint8_t> const input(data, data + size);
    try_dib(input.data(), input.size());
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
        std::vector<std::uint8_t> const body(data + 14, data + size);
        try_dib(body.data(), body.size());
    }
    try_icon(input.data(), input.size());
    try_metafile(input.data(), input.size());
    check(platform::gdi::test::LiveObjectCount() == objects_before);
    check(platform::test::LiveBlockCount() == blocks_before);
    return 0;
}
