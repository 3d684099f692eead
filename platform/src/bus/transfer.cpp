// The forms clipboard and embedding data take between programs.

#include "bus/bus.h"

#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::bus {

// A format that has no name in the clipboard's table goes by its number, so format 8 becomes "#8".
std::string FormatWireName(UINT format)
{
    char name[256];
    int const n = GetClipboardFormatName(format, name, sizeof name);
    if (n > 0)
        return std::string(name, static_cast<std::size_t>(n));
    return "#" + std::to_string(format);
}

UINT FormatFromWireName(std::string const& name)
{
    if (name.empty())
        return 0;
    // The two programs share only the name; the number returned is the one this process registers
    // for it.
    if (name[0] != '#')
        return RegisterClipboardFormat(name.c_str());
    char* end = nullptr;
    unsigned long const number = std::strtoul(name.c_str() + 1, &end, 10);
    // "#" alone fails on its length, "#12x" on the leftover x and "#0" on the zero. Numbers from
    // 0xC000 up belong to registered formats, which must travel by name; an overflowing number
    // comes back as the largest value and fails here too.
    if (name.size() < 2 || *end || number == 0 || number >= 0xC000)
        return 0;
    return static_cast<UINT>(number);
}

namespace {

// Writes the low byte first on every host: -2 is 0xFFFE and goes out as FE FF.
void put16(std::vector<std::uint8_t>& out, std::int16_t value)
{
    auto const v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Reverses put16, so FE FF gives -2 again. The caller makes sure that two bytes can be read.
std::int16_t get16(std::uint8_t const* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Adds to the end of `out`, so a header already written there stays in front. The block is left
// unlocked and is still the caller's to free.
bool append_block(HGLOBAL block, std::vector<std::uint8_t>& out)
{
    DWORD const size = GlobalSize(block);
    auto const* p = static_cast<std::uint8_t const*>(GlobalLock(block));
    if (!p)
        return false;
    out.insert(out.end(), p, p + size);
    GlobalUnlock(block);
    return true;
}

} // namespace

bool EncodeData(UINT format, HANDLE data, std::vector<std::uint8_t>& out)
{
    // After a false return `out` is not meaningful: a metafile that fails late leaves its six
    // header bytes behind.
    out.clear();
    if (!data)
        return false;
    if (format == CF_BITMAP) {
        HGLOBAL const dib = gdi::CreatePackedDib(0, static_cast<HBITMAP>(data), 24);
        if (!dib)
            return false;
        bool const ok = append_block(dib, out);
        GlobalFree(dib);
        return ok;
    }
    if (format == CF_METAFILEPICT) {
        auto const* picture = static_cast<METAFILEPICT const*>(GlobalLock(static_cast<HGLOBAL>(data)));
        // The size is checked before any field is read, since a shorter block would be read past
        // its end.
        if (!picture || GlobalSize(static_cast<HGLOBAL>(data)) < sizeof(METAFILEPICT)) {
            GlobalUnlock(static_cast<HGLOBAL>(data));
            return false;
        }
        // With the fields copied, the block can be unlocked before the metafile calls.
        METAFILEPICT const copy = *picture;
        GlobalUnlock(static_cast<HGLOBAL>(data));
        put16(out, copy.mm);
        put16(out, copy.xExt);
        put16(out, copy.yExt);
        // The picture stays on the clipboard: take the bytes of a copy.
        HMETAFILE const duplicate = CopyMetaFile(copy.hMF, nullptr);
        HGLOBAL const bits = duplicate ? GetMetaFileBits(duplicate) : 0;
        if (!bits)
            return false;
        bool const ok = append_block(bits, out);
        GlobalFree(bits);
        return ok;
    }
    return append_block(static_cast<HGLOBAL>(data), out);
}

bool EncodeDataToFile(UINT format, HANDLE data, sdbus::UnixFd& fd, std::uint64_t& size)
{
    if (format != CF_BITMAP && format != CF_METAFILEPICT) {
        auto const block = static_cast<HGLOBAL>(data);
        if (!block)
            return false;
        size = GlobalSize(block);
        // An empty block is never locked; it travels as an empty file with size 0, which
        // DecodeDataFromFile turns back into an empty block.
        if (size == 0) {
            try {
                fd = MemoryFile(nullptr, 0);
            } catch (sdbus::Error const&) {
                return false;
            }
            return true;
        }
        void const* p = GlobalLock(block);
        if (!p)
            return false;
        try {
            fd = MemoryFile(p, size);
        } catch (sdbus::Error const&) {
            // MemoryFile reports failure by throwing, so the lock has to be released on this path
            // as well.
            GlobalUnlock(block);
            return false;
        }
        GlobalUnlock(block);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (!EncodeData(format, data, bytes))
        return false;
    size = bytes.size();
    try {
        fd = MemoryFile(bytes.data(), bytes.size());
    } catch (sdbus::Error const&) {
        return false;
    }
    return true;
}

HANDLE DecodeData(UINT format, std::uint8_t const* bytes, std::size_t size)
{
    // Keeps the casts to DWORD below from cutting the size.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    if (format == CF_BITMAP)
        return gdi::CreateBitmapFromPackedDib(0, bytes, static_cast<DWORD>(size));
    if (format == CF_METAFILEPICT) {
        // The header takes six bytes: the mapping mode at 0, the extents at 2 and 4. The metafile
        // starts at 6, so 100 bytes leave 94 for it.
        if (size < 6)
            return 0;
        HMETAFILE const metafile = gdi::CreateMetaFileFromBytes(bytes + 6, static_cast<DWORD>(size - 6));
        if (!metafile)
            return 0;
        HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT));
        auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
        if (!picture) {
            if (block)
                GlobalFree(block);
            // No block holds the metafile yet, so freeing the block alone would leak it.
            DeleteMetaFile(metafile);
            return 0;
        }
        picture->mm = get16(bytes);
        picture->xExt = get16(bytes + 2);
        picture->yExt = get16(bytes + 4);
        // From here the metafile goes with the block; FreeData must be given CF_METAFILEPICT to
        // release both.
        picture->hMF = metafile;
        GlobalUnlock(block);
        return block;
    }
    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(size));
    if (block && size == 0)
        return block;
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    if (size)
        std::memcpy(p, bytes, size);
    GlobalUnlock(block);
    return block;
}

HANDLE DecodeDataFromFile(UINT format, sdbus::UnixFd const& fd, std::uint64_t size)
{
    if (format != CF_BITMAP && format != CF_METAFILEPICT)
        return GlobalFromMemoryFile(fd, size);
    std::vector<std::uint8_t> bytes;
    // The vector is only a stopover, because these two formats must be rebuilt from their bytes,
    // while other data is read straight into its block.
    if (!ReadMemoryFile(fd, size, bytes))
        return 0;
    return DecodeData(format, bytes.data(), bytes.size());
}

void FreeData(UINT format, HANDLE data)
{
    if (!data)
        return;
    if (format == CF_BITMAP) {
        DeleteObject(static_cast<HBITMAP>(data));
        return;
    }
    if (format == CF_METAFILEPICT) {
        auto const block = static_cast<HGLOBAL>(data);
        // The metafile's handle is stored inside the block, so it is deleted before the block is
        // freed.
        if (auto const* picture = static_cast<METAFILEPICT const*>(GlobalLock(block))) {
            DeleteMetaFile(picture->hMF);
            GlobalUnlock(block);
        }
    }
    GlobalFree(static_cast<HGLOBAL>(data));
}

} // namespace platform::bus
