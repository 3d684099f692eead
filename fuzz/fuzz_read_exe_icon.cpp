// Feeds arbitrary bytes, as a file, to the picture reader.
#include "props/picture_sources.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const std::string& input_path()
{
    static const std::string path = "/tmp/velmora-fuzz-exe_icon-" + std::to_string(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = input_path();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ExeIconResult result = ReadExeIcon(path); if (result.icon) GlobalFree(result.icon); ReleaseExeRecord(result.record);
    return 0;
}
