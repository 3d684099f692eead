#pragma once
// Global memory: movable, shareable blocks addressed by 16-bit handles. A block holds
// up to 2 GiB - 1 bytes as one piece; sizes and offsets are 32-bit. A block's pointer
// stays valid until the block is resized or freed.

#include "platform/types.h"

#include <cstddef>

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = GMEM_DDESHARE;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// The largest block the layer hands out.
constexpr DWORD kMaxGlobalBlockBytes = 0x7FFFFFFF;

// Allocates a block of `bytes` (0 allowed). Returns 0 when memory is short, when
// `bytes` exceeds kMaxGlobalBlockBytes, or when the handle table is full. The contents
// are undefined unless GMEM_ZEROINIT is given.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);

// Resizes a block keeping its contents up to the smaller size; new bytes are zero when
// GMEM_ZEROINIT is given. The block may move: lock it again for the new pointer.
// Returns the handle, or 0 with the old block untouched when the resize fails or the
// handle is not a live block.
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);

// The block's first byte, or nullptr for a handle that is not a live block.
void* GlobalLock(HGLOBAL block);
// Ends one lock. Returns true while other locks remain.
BOOL GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 for a handle that is not a live block.
DWORD GlobalSize(HGLOBAL block);
// Frees the block. Returns 0 on success, the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL block);
// The handle of the block whose first byte is `pointer`, or 0.
HGLOBAL GlobalHandle(const void* pointer);
// Makes the whole pages within [bytes, bytes + count) of a locked block present and
// writable in one batch, so that a thread about to fill fresh pages of a large block
// takes them at once instead of one fault each. Changes no byte; does nothing where the
// system cannot.
void PrepareForWriting(void* bytes, std::size_t count);

// Local memory for small records: the same blocks, kept apart only by name.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
HLOCAL LocalAlloc(UINT flags, DWORD bytes);
void* LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);

// Bytes of free memory the host reports, capped at kFreeMemoryCap so that a sixth of it,
// counted in samples of any format the program knows, still fits signed 32-bit counts.
constexpr DWORD kFreeMemoryCap = 768u * 1024u * 1024u;
DWORD FreeMemoryBytes();

namespace platform::test {

// Makes `count` allocations or resizes fail after the next `skip` ones succeed
// (counting GlobalAlloc, GlobalReAlloc and LocalAlloc). count 0 ends the injection.
void FailAllocations(int count, int skip = 0);
// Allocations and resizes still to fail.
int PendingAllocationFailures();
// Overrides FreeMemoryBytes() (0 restores the host's figure).
void SetFreeMemoryBytes(DWORD bytes);
// Number of live global and local blocks, to find leaks in tests.
std::size_t LiveBlockCount();

} // namespace platform::test
