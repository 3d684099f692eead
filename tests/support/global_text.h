#pragma once
// Text in a global memory block, the way programs put it on the clipboard, and back.

#include "platform/memory.h"

#include <cstring>
#include <string>

namespace velmora::test {

// A new shareable block holding `text` and its terminating zero.
inline HGLOBAL text_block(char const* text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(std::strlen(text) + 1));
    std::strcpy(static_cast<char*>(GlobalLock(block)), text);
    GlobalUnlock(block);
    return block;
}

// The text a block holds; "<none>" for a handle that is no block.
inline std::string text_of(HANDLE block)
{
    auto const* text = static_cast<char const*>(GlobalLock(block));
    std::string out = text ? text : "<none>";
    GlobalUnlock(block);
    return out;
}

} // namespace velmora::test
