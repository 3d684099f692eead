// velmora_icons: writes the program's icon as PNG files for the desktop's icon theme, laid
// out as installed: DIR/<N>x<N>/apps/velmora.png. Run by the build; not installed.

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "resources/module_files.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_icons DIR\n");
        return 2;
    }
    std::vector<platform::ResourceFile> files;
    for (auto const& file : resources::velmora_files)
        files.push_back(platform::ResourceFile{file.name, file.text});
    HINSTANCE const instance = platform::RegisterModule("velmora", "", files);
    if (!instance) {
        std::fprintf(stderr, "velmora_icons: the program's resources are damaged\n");
        return 1;
    }
    // Each size from the drawing made for it, or a whole multiple of one.
    struct Size {
        int pixels;
        char const* icon;
        int scale;
    };
    Size const sizes[] = {{16, "AppIcon16", 1}, {24, "AppIcon24", 1}, {32, "AppIcon", 1},   {48, "AppIcon24", 2},
                          {64, "AppIcon", 2},   {128, "AppIcon", 4},  {256, "AppIcon", 8}};
    for (Size const& size : sizes) {
        std::string const side = std::to_string(size.pixels);
        std::filesystem::path const dir = std::filesystem::path(argv[1]) / (side + "x" + side) / "apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::string const path = (dir / "velmora.png").string();
        if (!platform::gdi::WriteIconPng(LoadIcon(instance, size.icon), size.scale, path.c_str())) {
            std::fprintf(stderr, "velmora_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
