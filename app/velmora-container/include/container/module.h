#pragma once
// The container program's module: its resources registered with the platform.

#include "platform/user.h"

namespace container {

// The module "velmora-container" with its strings, menu and keys, registered on first
// use; 0 when its resource files are damaged.
HINSTANCE RegisterContainerModule(const char* file_path);

} // namespace container
