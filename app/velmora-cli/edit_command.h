#pragma once
// velmora-cli edit: applies editing steps to a sound file.

#include <string>
#include <vector>

// Runs "edit IN OUT [--to ENC] [STEP...]" with the words after "edit"; returns the exit status.
int run_edit_command(const std::vector<std::string>& args);
