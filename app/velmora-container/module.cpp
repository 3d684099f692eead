#include "container/module.h"

#include "container_resources.h"
#include "platform/kernel.h"

#include <vector>

namespace container {

HINSTANCE RegisterContainerModule(const char* file_path)
{
    if (HINSTANCE instance = GetModuleHandle("velmora-container"))
        return instance;
    std::vector<platform::ResourceFile> files;
    for (const auto& file : resources::velmora_container_files)
        files.push_back(platform::ResourceFile{file.name, file.text});
    return platform::RegisterModule("velmora-container", file_path ? file_path : "", files);
}

} // namespace container
