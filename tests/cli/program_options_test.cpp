// Every program answers --help and --version on standard output with status 0, without
// a display and without any setting: it opens no window, and finds its libraries beside
// it in the build tree as in an installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// The program alone, with an empty environment: no DISPLAY, no VELMORA_HEADLESS, no
// library path; standard error is dropped.
Outcome run_bare(std::string const& program, char const* option)
{
    std::string const command = "env -i '" + program + "' " + option + " 2>/dev/null";
    Outcome result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    int const status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

char const* const kPrograms[] = {"velmora", "velmora-cli", "velmora-container", "velmora-clipboard",
                                 "gainpad",  "srcpad",      "blendor"};

TEST(ProgramOptions, HelpAndVersionPrintAndExitWithoutAWindow)
{
    for (char const* name : kPrograms) {
        SCOPED_TRACE(name);
        std::string const program = std::string(VELMORA_BIN_DIR) + "/" + name;
        Outcome const help = run_bare(program, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage:", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(std::string(name) + " "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        Outcome const version = run_bare(program, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(name) + " " VELMORA_VERSION "\n");
    }
}

TEST(ProgramOptions, WithoutADisplayAWindowProgramSaysSoAndFails)
{
    // The same bare start without the option would open a window: that it fails shows
    // that the options above were answered before any window was tried.
    for (char const* name : {"velmora", "velmora-container", "gainpad", "srcpad", "blendor"}) {
        SCOPED_TRACE(name);
        Outcome const plain = run_bare(std::string(VELMORA_BIN_DIR) + "/" + name, "");
        EXPECT_EQ(plain.status, 1);
        EXPECT_TRUE(plain.out.empty()) << plain.out;
    }
}

TEST(ProgramOptions, TheBuildIsLaidOutAsInstalled)
{
    fs::path const bin = VELMORA_BIN_DIR;
    fs::path const lib = VELMORA_LIB_DIR;
    EXPECT_EQ(bin.filename(), "bin");
    EXPECT_EQ(lib.filename(), "lib");
    EXPECT_EQ(fs::canonical(bin.parent_path()), fs::canonical(lib.parent_path()));
    for (char const* name : kPrograms)
        EXPECT_TRUE(fs::is_regular_file(bin / name)) << name;
    for (char const* name : {"libvelmora-platform.so", "libvtxctl.so"})
        EXPECT_TRUE(fs::is_regular_file(lib / name)) << name;
}

} // namespace
