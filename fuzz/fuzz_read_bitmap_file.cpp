// Feeds arbitrary bytes, as a bitmap file, to the picture reader.
#include "props/picture_sources.h"

#include "input_file.h"

#include <cstdint>

namespace {

FuzzInputFile g_input("input.bmp");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = g_input.write(data, size);
    if (HGLOBAL block = ReadBitmapFile(path))
        GlobalFree(block);
    g_input.remove();
    return 0;
}
