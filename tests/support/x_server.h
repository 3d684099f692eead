#pragma once
// A virtual X server of a test's own, on a display number the server picks, so that tests
// running side by side never meet on one display.

#include <string>
#include <sys/types.h>

namespace velmora::test {

// Starts Xvfb with one screen of `screen` ("800x600x24"). Its process goes to `pid` as
// soon as it is started (the caller ends it); the display name (":3") is returned, or ""
// when the server did not come up within a few seconds.
std::string StartXServer(char const* screen, pid_t& pid);

// Starts a small window manager (openbox) on `display` and waits until it manages the
// screen. Its process goes to `pid` (the caller ends it); false when none is installed
// or it did not come up within a few seconds.
bool StartWindowManager(std::string const& display, pid_t& pid);

} // namespace velmora::test
