// Feeds arbitrary bytes, as an executable file, to the picture reader.
#include "props/picture_sources.h"

#include "input_file.h"

#include <cstdint>

namespace {

FuzzInputFile g_input("input.exe");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = g_input.write(data, size);
    ExeIconResult result = ReadExeIcon(path);
    if (result.icon)
        GlobalFree(result.icon);
    ReleaseExeRecord(result.record);
    g_input.remove();
    return 0;
}
