#pragma once
// The resource files of the three modules, compiled in as text: the program
// (resources/velmora), the control library (resources/vtxctl) and the toolbar library
// (resources/vtxtb). Each module registers them with the platform when it starts, which
// parses them into strings, menus, accelerators, dialog templates and pictures.

#include <span>

namespace resources {

struct ResourceText {
    const char* name; // module folder and file name, for messages
    const char* text;
};

extern const std::span<const ResourceText> velmora_files;
extern const std::span<const ResourceText> vtxctl_files;
extern const std::span<const ResourceText> vtxtb_files;

} // namespace resources
