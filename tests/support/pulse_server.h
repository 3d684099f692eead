#pragma once
// A PulseAudio server of the test program's own, in a runtime directory of its own, with
// a null sink "velmora_null" as the default output and its monitor as the default input.
// The environment of this process (and so of the programs it starts) points at it.

#include <string>
#include <vector>

namespace velmora::test {

inline constexpr char const* kNullSink = "velmora_null";

// Whether a program is on the PATH.
bool OnPath(char const* program);
// Runs a program with its arguments (no shell) and returns its exit status, -1 when it
// did not end normally.
int RunProgram(std::vector<std::string> const& words);
// What a program writes to its standard output, run the same way; its exit status goes
// to `status` when given.
std::string ProgramOutput(std::vector<std::string> const& words, int* status = nullptr);

// Starts the server (once per test program, again after StopPulseServer); false when
// pulseaudio or pactl are missing or the server does not come up.
bool StartPulseServer();
// Ends the server; the runtime directory stays until the test program ends, so a new
// server can take its place.
void StopPulseServer();

} // namespace velmora::test
