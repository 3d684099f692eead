#pragma once
// The platform's own libraries that it loads on first use (the desktop library, the font
// engine) lie in the folder the platform library was loaded from, and only there: never a
// path the environment or another program names.

#include <string>

namespace platform::host {

// Loads `file` from the platform library's folder, once and for good, and calls its
// extern "C" function `entry`, which returns the library's table; nullptr with the reason
// in `error` when the library cannot be loaded or has no such entry. `what` names the
// library in the reason ("the desktop library").
void const* LoadBesidePlatform(char const* file, char const* entry, char const* what, std::string* error);

} // namespace platform::host
