// Private configuration files on real files, the mode query and starting programs.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Gives each test its own empty place on disk and points the Windows folder into it, so bare file
// names such as "korvane.ini" never reach the user's real settings.
class Profile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. The folder itself is not
        // created here, so tests that write files directly must do that first.
        dir = fs::temp_directory_path() / ("velmora-profile-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        setenv("VELMORA_WINDOWS_DIR", (dir / "windows").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VELMORA_WINDOWS_DIR");
        fs::remove_all(dir);
    }
    static std::string read(fs::path const& path)
    {
        // A file that can't be opened yields an empty string, which the polling in the WinExec
        // test relies on.
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(Profile, MissingFileGivesDefaultsAndWritingCreatesIt)
{
    char buffer[100];
    EXPECT_EQ(GetPrivateProfileInt("velmora", "SamplingRate", 22050, "korvane.ini"), 22050);
    // The result counts the characters copied without the terminator, here 4 for the default text.
    EXPECT_EQ(GetPrivateProfileString("velmora", "Channels", "Mono", buffer, sizeof buffer, "korvane.ini"), 4);
    EXPECT_STREQ(buffer, "Mono");
    ASSERT_TRUE(WritePrivateProfileString("velmora", "Channels", "Stereo", "korvane.ini"));
    ASSERT_TRUE(WritePrivateProfileString("velmora", "WindowXOrg", "-12", "korvane.ini"));
    EXPECT_EQ(read(dir / "windows" / "korvane.ini"), "[velmora]\nChannels=Stereo\nWindowXOrg=-12\n");
    // Section and key match whatever their case, and the sign survives the conversion.
    EXPECT_EQ(GetPrivateProfileInt("VELMORA", "windowxorg", 5, "korvane.ini"), -12);
    // The size includes the terminator, so a buffer of 4 holds "Ste" and the result is 3.
    EXPECT_EQ(GetPrivateProfileString("velmora", "channels", "Mono", buffer, 4, "korvane.ini"), 3);
    EXPECT_STREQ(buffer, "Ste");
}

TEST_F(Profile, WritingKeepsTheRestOfTheFile)
{
    fs::create_directories(dir);
    fs::path const file = dir / "own.ini";
    std::ofstream(file) << "; a comment\n[Other]\nKey=1\n\n[velmora]\nStayOnTop=0\nCompression=3\n[Last]\nX=y\n";
    ASSERT_TRUE(WritePrivateProfileString("velmora", "StayOnTop", "1", file.c_str()));
    // A new key goes to the end of its own section, before [Last], while the new section below is
    // appended after a blank line.
    ASSERT_TRUE(WritePrivateProfileString("velmora", "dxExp", "450", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("New", "A", "b", file.c_str()));
    EXPECT_EQ(read(file), "; a comment\n[Other]\nKey=1\n\n[velmora]\nStayOnTop=1\nCompression=3\ndxExp=450\n"
                          "[Last]\nX=y\n\n[New]\nA=b\n");
    struct Case {
        char const* text;
        int expected;
    };
    // Digits are read up to the first other character, and values out of range stop at the limits
    // of int. The default of 42 appears in no row, so a present but unreadable "abc" giving 0
    // can't be confused with a missing key.
    for (Case c : {Case{"-250", -250}, Case{"+7", 7}, Case{"12abc", 12}, Case{"abc", 0}, Case{"", 0},
                   Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
        ASSERT_TRUE(WritePrivateProfileString("n", "v", c.text, file.c_str()));
        EXPECT_EQ(GetPrivateProfileInt("n", "v", 42, file.c_str()), c.expected) << c.text;
    }
    // A null value removes the key, so the default comes back.
    ASSERT_TRUE(WritePrivateProfileString("n", "v", nullptr, file.c_str()));
    EXPECT_EQ(GetPrivateProfileInt("n", "v", 42, file.c_str()), 42);
}

TEST_F(Profile, EnhancedModeHasATestSwitch)
{
    EXPECT_TRUE(GetWinFlags() & WF_ENHANCED);
    platform::test::SetEnhancedMode(false);
    EXPECT_FALSE(GetWinFlags() & WF_ENHANCED);
    // The switch holds until it is set again, so the mode is put back for later tests.
    platform::test::SetEnhancedMode(true);
    EXPECT_TRUE(GetWinFlags() & WF_ENHANCED);
}

TEST_F(Profile, WinExecStartsTheProgramWithoutAShell)
{
    fs::create_directories(dir);
    fs::path const script = dir / "companion";
    fs::path const marker = dir / "ran";
    std::ofstream(script) << "#!/bin/sh\necho \"$1|$2\" > \"" << marker.string() << "\"\n";
    // The stream creates the script without execute permission, and it could not be started as it
    // is.
    fs::permissions(script, fs::perms::owner_all);
    // The ".exe" name maps to the program without it; ";" reaches it as a plain argument.
    std::string const line = (dir / "companion.exe").string() + " one;true \"two words\"";
    // Results above 31 mean the program was started.
    EXPECT_EQ(WinExec(line.c_str(), 1), 33);
    // The script runs on its own after the call returns, so this waits for its file, up to 5
    // seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file before echo writes to it, so existing is not enough: wait up to
    // another second for its contents.
    for (int i = 0; i < 100 && read(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read(marker), "one;true|two words\n");
    EXPECT_EQ(WinExec((dir / "missing.exe").c_str(), 1), 2);
    EXPECT_EQ(WinExec("", 1), 0);
}

} // namespace
