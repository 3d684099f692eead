#pragma once
// The container's resource files (resources/velmora-container), compiled in as text.

#include "resources/module_files.h"

namespace resources {
extern const std::span<const ResourceText> velmora_container_files;
} // namespace resources
