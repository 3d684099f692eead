// Drop handles: a global block holding a small header and the paths, each ended by a
// zero, the list by another.
#include "platform/shellapi.h"

#include "platform/memory.h"

#include <cstring>

namespace {

// x and y are in client coordinates of the target window, and names_offset counts bytes from the
// start of the header to the first path.
struct DropHeader {
    WORD magic;
    WORD names_offset;
    std::int16_t x;
    std::int16_t y;
    WORD in_client;
    WORD count;
};
constexpr WORD kDropMagic = 0x4450; // "PD"

// The header of a live drop block, locked (unlock with GlobalUnlock), or null.
DropHeader* lock_drop(HDROP drop)
{
    // The size is checked first, so that reading the magic stays inside the block.
    if (GlobalSize(drop) < sizeof(DropHeader))
        return nullptr;
    auto* header = static_cast<DropHeader*>(GlobalLock(drop));
    if (header && header->magic == kDropMagic)
        return header;
    // A block that is not a drop is unlocked here, since a caller that gets null does not unlock.
    if (header)
        GlobalUnlock(drop);
    return nullptr;
}

} // namespace

void DragAcceptFiles(HWND window, BOOL accept)
{
    if (!IsWindow(window))
        return;
    DWORD const ex = static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE));
    DWORD const updated = accept ? ex | WS_EX_ACCEPTFILES : ex & ~WS_EX_ACCEPTFILES;
    // The style is written only when the flag really changes.
    if (updated != ex)
        SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(updated));
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size)
{
    DropHeader* header = lock_drop(drop);
    if (!header)
        return 0;
    UINT result = 0;
    // This index asks for the count, which is why DropFiles refuses 0xFFFF paths or more: no real
    // index may reach it.
    if (index == 0xFFFF) {
        result = header->count;
    } else if (index < header->count) {
        const char* name = reinterpret_cast<const char*>(header) + header->names_offset;
        // Names differ in length, so the walk goes over each earlier one and its zero; index is
        // below count, so it ends on a name.
        for (UINT i = 0; i < index; ++i)
            name += std::strlen(name) + 1;
        std::size_t const length = std::strlen(name);
        // A null buffer asks for the length, without the ending zero.
        if (!buffer) {
            result = static_cast<UINT>(length);
        } else if (size > 0) {
            // One place is kept for the zero: a 10-character name with size 5 copies 4 characters
            // and returns 4. Size 0 never gets here, where size - 1 would wrap.
            std::size_t const n = length < size - 1u ? length : size - 1u;
            std::memcpy(buffer, name, n);
            buffer[n] = '\0';
            result = static_cast<UINT>(n);
        }
    }
    GlobalUnlock(drop);
    return result;
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    DropHeader* header = lock_drop(drop);
    if (!header)
        return FALSE;
    if (point)
        *point = {header->x, header->y};
    BOOL const in_client = header->in_client ? TRUE : FALSE;
    GlobalUnlock(drop);
    return in_client;
}

void DragFinish(HDROP drop)
{
    if (DropHeader* header = lock_drop(drop)) {
        // Cleared while still locked, so that the block no longer passes for a live drop.
        header->magic = 0;
        GlobalUnlock(drop);
        GlobalFree(drop);
    }
}

namespace platform::test {

HWND DropFiles(POINT screen_point, std::span<const std::string> paths)
{
    HWND target = WindowFromPoint(screen_point);
    while (target && !(static_cast<DWORD>(GetWindowLong(target, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES)) {
        // The search climbs through child windows only; a window that is not a child and does not
        // accept files ends it, so its owner is not offered the drop.
        if (!(static_cast<DWORD>(GetWindowLong(target, GWL_STYLE)) & WS_CHILD))
            return 0;
        target = GetParent(target);
    }
    if (!target || paths.size() >= 0xFFFF)
        return 0;
    // The extra byte is the zero that ends the list, already set by GMEM_ZEROINIT. Paths "a" and
    // "bc" need the header and 2 + 3 + 1 bytes.
    DWORD bytes = sizeof(DropHeader) + 1;
    for (auto const& path : paths)
        bytes += static_cast<DWORD>(path.size() + 1);
    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
    auto* header = static_cast<DropHeader*>(GlobalLock(block));
    if (!header) {
        GlobalFree(block);
        return 0;
    }
    POINT client = screen_point;
    ScreenToClient(target, &client);
    RECT area{};
    GetClientRect(target, &area);
    header->magic = kDropMagic;
    header->names_offset = sizeof(DropHeader);
    header->x = static_cast<std::int16_t>(client.x);
    header->y = static_cast<std::int16_t>(client.y);
    header->in_client = client.x >= area.left && client.x < area.right && client.y >= area.top && client.y < area.bottom;
    header->count = static_cast<WORD>(paths.size());
    char* name = reinterpret_cast<char*>(header) + sizeof(DropHeader);
    for (auto const& path : paths) {
        std::memcpy(name, path.c_str(), path.size() + 1);
        name += path.size() + 1;
    }
    GlobalUnlock(block);
    // Once posted, the block is the receiver's, to be freed with DragFinish; it is freed here only
    // when posting fails.
    if (!PostMessage(target, WM_DROPFILES, block, 0)) {
        GlobalFree(block);
        return 0;
    }
    return target;
}

} // namespace platform::test
