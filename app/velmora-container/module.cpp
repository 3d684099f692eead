/*
 * Gathers the container's own resource texts and one icon file picked from the velmora set, and
 * registers them together as a single module under a fixed name.
 */
#include "container/module.h"

#include "container_resources.h"
#include "platform/kernel.h"

#include <string_view>
#include <vector>

namespace container {

HINSTANCE RegisterContainerModule(const char* file_path)
{
    // Once the name is registered, later calls return the same handle and ignore their file_path.
    if (HINSTANCE instance = GetModuleHandle("velmora-container"))
        return instance;
    std::vector<platform::ResourceFile> files;
    for (const auto& file : resources::velmora_container_files)
        files.push_back(platform::ResourceFile{file.name, file.text});
    // The container shows Velmora's own icon.
    for (const auto& file : resources::velmora_files)
        if (std::string_view{file.name} == "velmora/app_icon.txt")
            files.push_back(platform::ResourceFile{file.name, file.text});
    return platform::RegisterModule("velmora-container", file_path ? file_path : "", files);
}

} // namespace container
