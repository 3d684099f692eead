/*
 * Checks loading and saving of settings through an INI-style file: the defaults, the checks on
 * values read, and what is written back. The fixture gives each of its tests a fresh temporary
 * directory, named in an environment variable, so load_settings and save_settings work on a file
 * the test can also write and read directly. Values pass through the global AppSettings, which is
 * reset before and after each fixture test.
 */
#include "shell/settings.h"

#include "core/document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X characters in place, so the array must be writable and the path
        // is usable only after the call.
        char name[] = "/tmp/velmora-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        ::setenv("VELMORA_WINDOWS_DIR", name, 1);
        AppSettings = Settings{};
    }
    void TearDown() override
    {
        ::unsetenv("VELMORA_WINDOWS_DIR");
        fs::remove_all(m_dir);
        AppSettings = Settings{};
    }

    // Opening the stream truncates the file, so a second write leaves nothing of the first.
    void write(const std::string& text) { std::ofstream(m_dir / kSettingsFile) << text; }
    std::string read()
    {
        std::ifstream in(m_dir / kSettingsFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

TEST_F(SettingsFile, WithoutAFileTheDefaultsHoldAndExitWritesThem)
{
    load_settings();
    EXPECT_EQ(AppSettings.Compression, 0);
    EXPECT_FALSE(AppSettings.Stereo);
    EXPECT_EQ(AppSettings.SamplingRate, 11);
    EXPECT_EQ(AppSettings.WindowXOrg, 0);
    EXPECT_EQ(AppSettings.dxExp, 450);
    EXPECT_EQ(AppSettings.dyExp, 300);
    ASSERT_TRUE(save_settings());
    std::string const text = read();
    for (const char* line : {"Compression=0", "Channels=Mono", "SamplingRate=11", "WindowXOrg=0", "WindowYOrg=0",
                             "dxExp=450", "dyExp=300", "StayOnTop=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_LT(text.find("Compression"), text.find("StayOnTop"));
    EXPECT_NE(text.find("[velmora]"), std::string::npos);
}

TEST_F(SettingsFile, ValuesAreCheckedAsTheyAreRead)
{
    // The rate 12 and the width 200 are refused, leaving 11 and 450, while 900, -40 and 4 are
    // taken.
    write("[other]\nkeep=me\n[velmora]\nSamplingRate=12\ndxExp=200\ndyExp=900\nChannels=stereo\n"
          "WindowXOrg=-40\nCompression=4\n");
    load_settings();
    EXPECT_EQ(AppSettings.SamplingRate, 11);
    EXPECT_EQ(AppSettings.dxExp, 450);
    EXPECT_EQ(AppSettings.dyExp, 900);
    EXPECT_TRUE(AppSettings.Stereo);
    EXPECT_EQ(AppSettings.WindowXOrg, -40);
    EXPECT_EQ(AppSettings.Compression, 4);
    ASSERT_TRUE(save_settings());
    std::string const text = read();
    EXPECT_NE(text.find("Channels=Stereo"), std::string::npos);
    EXPECT_NE(text.find("WindowXOrg=-40"), std::string::npos);
    EXPECT_NE(text.find("keep=me"), std::string::npos); // other sections stay

    // Stereo is still true from the load above; an unknown channel name leaves it alone instead of
    // restoring the default.
    write("[velmora]\nChannels=Quad\n");
    load_settings();
    EXPECT_TRUE(AppSettings.Stereo);
}

TEST(RatePosition, MapsTheFiveRates)
{
    EXPECT_EQ(rate_position(5), 0);
    EXPECT_EQ(rate_position(44), 4);
    EXPECT_EQ(rate_position(12), -1);
}

} // namespace
