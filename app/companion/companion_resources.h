#pragma once
// The companion programs' resource files (resources/companion), compiled in as text.

#include "resources/module_files.h"

namespace resources {
extern const std::span<const ResourceText> companion_files;
} // namespace resources
