#pragma once
// One instance of a program per session: the first start takes a well-known name on the
// session bus and serves one call, Activate, which takes no argument and only tells the
// program to bring its window forward (what that means is the program's choice). A later
// start finds the name taken, asks the holder to come forward and is told to end.
//
// Without a session bus every start runs on its own.

#include <functional>
#include <string>

namespace platform {

enum class InstanceClaim {
    First,   // this program holds the name; `activate` runs (from a message loop) at each later start
    Running, // another instance holds it and was asked to come forward: end now
    NoBus,   // no session bus: run without the guarantee
};

// `name` is a bus name such as "org.velmora.Gainpad". Blocks for at most about two seconds
// when the holder does not answer (it is then taken to be gone, and this start runs).
InstanceClaim ClaimSingleInstance(std::string const& name, std::function<void()> activate);
// Gives the name up (at the end of the program, or in tests).
void ReleaseSingleInstance();

} // namespace platform
