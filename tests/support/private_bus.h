#pragma once
// A session bus of the test program's own: when the environment names none (or always,
// with `fresh`), starts a private bus daemon and points DBUS_SESSION_BUS_ADDRESS at it
// for this process and the programs it starts. The daemon ends with the test program.

#include <string>

namespace velmora::test {

// The address in use; fails the calling test (and returns "") when no daemon can start.
std::string EnsureSessionBus(bool fresh = false);

} // namespace velmora::test
