#pragma once
// Modules and their parsed resources.

#include "platform/kernel.h"
#include "platform/resource.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::kernel::detail {

enum class Kind { Menu, Accelerators, Dialog, Bitmap, Icon, Cursor };

struct Resource {
    Kind kind = Kind::Menu;
    std::optional<WORD> id;
    std::string name; // upper case, when not a number
    std::string definition;
    std::variant<res::Menu, std::vector<res::Accelerator>, res::DialogTemplate, res::Picture> data;
    HRSRC handle = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
};

struct Module {
    HINSTANCE instance = 0;
    std::string name;
    std::string path;
    std::map<UINT, std::string> strings;
    std::vector<std::unique_ptr<Resource>> resources;
};

Module* find_module(HINSTANCE instance);
// The host executable a program path names: the path itself, or the path without its
// ".exe" (in any case) when only that exists; empty when neither is an executable file.
std::string HostProgram(std::string const& path);
// The folder of the running program's own file, with its trailing "/"; empty when unknown.
std::string OwnDirectory();
// Parses one resource file into the module; false (with `error` set) when malformed.
bool parse_resource_file(Module& module, ResourceFile const& file, std::string& error);

} // namespace platform::kernel::detail
