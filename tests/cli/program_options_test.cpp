// Every program answers --help and --version on standard output with status 0, without
// a display and without any setting: it opens no window, and finds its libraries beside
// it in the build tree as in an installation. An installation holds the files a desktop
// needs besides the programs.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// The program alone, with an empty environment: no DISPLAY, no VELMORA_HEADLESS, no
// library path; standard error is dropped. It starts in `folder` when one is given.
Outcome run_bare(std::string const& program, char const* option, std::string const& folder = "")
{
    std::string const command =
        (folder.empty() ? "" : "cd '" + folder + "' && ") + "env -i '" + program + "' " + option + " 2>/dev/null";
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

// A program finds its libraries beside itself and in the system's folders only, never in
// the folder it is started from: a file there named like a library it needs is not loaded.
TEST(ProgramOptions, AProgramLoadsNoLibraryFromTheFolderItIsStartedIn)
{
    char name[] = "/tmp/velmora-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    fs::path const dir = name;
    for (char const* library : {"libc.so.6", "libstdc++.so.6", "libpng16.so.16", "libsdbus-c++.so.1",
                                "libfreetype.so.6", "libpulse.so.0"})
        std::ofstream(dir / library) << "not a library";
    for (char const* program : kPrograms) {
        SCOPED_TRACE(program);
        Outcome const version = run_bare(std::string(VELMORA_BIN_DIR) + "/" + program, "--version", dir.string());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(program) + " " VELMORA_VERSION "\n");
    }
    fs::remove_all(dir);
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
    for (char const* name : {"libvelmora-platform.so", "libvtxctl.so", "libvelmora-desktop.so", "libvelmora-fonts.so"})
        EXPECT_TRUE(fs::is_regular_file(lib / name)) << name;
}


int run_quietly(std::string const& command)
{
    int const status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(char const* program) { return run_quietly(std::string("command -v ") + program) == 0; }

std::string read_text(fs::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything a desktop needs, installed with the programs: the entries, the icon in each
// size, the description for software centres, the manual pages and the help.
TEST(ProgramFiles, AnInstallationHoldsTheDesktopFilesTheManualsAndTheHelp)
{
    char name[] = "/tmp/velmora-install-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    fs::path const prefix = name;
    ASSERT_EQ(run_quietly("cmake --install '" VELMORA_BUILD_DIR "' --prefix '" + prefix.string() + "'"), 0);

    fs::path const share = prefix / "share";
    for (char const* entry : {"velmora.desktop", "velmora-container.desktop"}) {
        fs::path const file = share / "applications" / entry;
        EXPECT_NE(read_text(file).find("\nIcon=velmora\n"), std::string::npos) << entry;
        if (have("desktop-file-validate")) {
            EXPECT_EQ(run_quietly("desktop-file-validate '" + file.string() + "'"), 0) << entry;
        }
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        std::string const side = std::to_string(size);
        fs::path const icon = share / "icons/hicolor" / (side + "x" + side) / "apps/velmora.png";
        HBITMAP const picture = platform::gdi::ReadPng(icon.c_str());
        ASSERT_NE(picture, 0) << icon;
        BITMAP info{};
        GetObject(picture, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, size);
        EXPECT_EQ(info.bmHeight, size);
        DeleteObject(picture);
    }
    fs::path const metainfo = share / "metainfo/org.velmora.Velmora.metainfo.xml";
    EXPECT_NE(read_text(metainfo).find("<launchable type=\"desktop-id\">velmora.desktop</launchable>"),
              std::string::npos);
    ASSERT_TRUE(have("appstreamcli")) << "scripts/install-deps.sh installs it";
    EXPECT_EQ(run_quietly("appstreamcli validate --no-net '" + metainfo.string() + "'"), 0);
    for (char const* program : {"velmora", "velmora-cli", "velmora-container"}) {
        std::string const page = read_text(share / "man/man1" / (std::string(program) + ".1"));
        EXPECT_NE(page.find(".SH NAME\n" + std::string(program) + " \\-"), std::string::npos) << program;
        EXPECT_NE(page.find("\\-\\-version"), std::string::npos) << program;
    }
    // The desktop library and the font engine beside the platform library, where the
    // installed programs find them: without a display they get as far as looking for one.
    for (char const* library : {"libvelmora-desktop.so", "libvelmora-fonts.so"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "lib" / library)) << library;
    std::string said;
    if (FILE* pipe = popen(("env -i '" + (prefix / "bin/velmora").string() + "' 2>&1 >/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            said.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 1 << 8);
    }
    EXPECT_NE(said.find("no display is set"), std::string::npos) << said;
    // The help beside the program, one file with its pictures in it.
    std::string const help = read_text(prefix / "bin/velmora.html");
    EXPECT_NE(help.find("id=\"contents\""), std::string::npos);
    EXPECT_EQ(help.find("src=\"pictures/"), std::string::npos);
    EXPECT_NE(help.find("src=\"data:image/png;base64,"), std::string::npos);
    fs::remove_all(prefix);
}

} // namespace
