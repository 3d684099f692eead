#pragma once
// --help and --version, answered the same way by every program: when the first argument
// is one of them (or -h), the text goes to standard output and the program ends with
// status 0 before it starts a host or opens any window.

#include "app/version.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace app {

// The exit status when the command line asked for help or the version, else nothing.
// `usage` is the whole help text, ending with a newline.
inline std::optional<int> AnswerInfoOption(int argc, char** argv, char const* program, char const* usage)
{
    if (argc < 2)
        return std::nullopt;
    char const* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::fputs(usage, stdout);
    } else if (std::strcmp(first, "--version") == 0) {
        std::printf("%s %s\n", program, kVelmoraVersion);
    } else {
        return std::nullopt;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace app
