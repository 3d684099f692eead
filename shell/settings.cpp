/*
 * Loads the settings from the profile file into AppSettings and writes them back under the same
 * keys. On loading, a sampling rate missing from RateTable falls back to the default, and a window
 * size below the minimum is raised to it. load_settings also works out the program directory, so
 * ProgramDirectory returns an empty string until it has run.
 */
#include "shell/settings.h"

#include "core/document.h"
#include "platform/kernel.h"
#include "resources/string_table.h"

#include <string>
#include <strings.h>

namespace {

constexpr unsigned kApplicationName = 100;
constexpr int kMinWidth = 450;
constexpr int kMinHeight = 300;
constexpr int kDefaultRate = 11;

std::string g_program_directory;

std::string section() { return std::string{resources::program_string(kApplicationName)}; }

bool write_key(const std::string& name, const char* key, const std::string& value)
{
    return WritePrivateProfileString(name.c_str(), key, value.c_str(), kSettingsFile) != 0;
}

// "%u" of a value held as an int, as the file has always been written.
std::string as_unsigned(int value) { return std::to_string(static_cast<unsigned>(value)); }

} // namespace

// Returns the index in RateTable, or -1 for a rate the table lacks, which is how load_settings
// recognizes an unusable value.
int rate_position(int khz)
{
    for (int i = 0; i < static_cast<int>(std::size(RateTable)); ++i) {
        if (RateTable[i].code == khz)
            return i;
    }
    return -1;
}

const std::string& ProgramDirectory() { return g_program_directory; }

void load_settings()
{
    std::string const name = section();
    const char* const s = name.c_str();
    Settings& settings = AppSettings;
    settings.Compression = GetPrivateProfileInt(s, "Compression", 0, kSettingsFile);
    char channels[100] = {};
    GetPrivateProfileString(s, "Channels", "Mono", channels, sizeof channels, kSettingsFile);
    // Only "Mono", in upper or lower case, means one channel; other text counts as stereo. A
    // missing key reads as "Mono".
    settings.Stereo = strcasecmp(channels, "Mono") != 0;
    settings.SamplingRate = GetPrivateProfileInt(s, "SamplingRate", kDefaultRate, kSettingsFile);
    if (rate_position(settings.SamplingRate) < 0)
        settings.SamplingRate = kDefaultRate;
    settings.WindowXOrg = GetPrivateProfileInt(s, "WindowXOrg", 0, kSettingsFile);
    settings.WindowYOrg = GetPrivateProfileInt(s, "WindowYOrg", 0, kSettingsFile);
    settings.dxExp = GetPrivateProfileInt(s, "dxExp", kMinWidth, kSettingsFile);
    // Only a lower limit: a stored width of 200 becomes 450, while 900 stays.
    if (settings.dxExp < kMinWidth)
        settings.dxExp = kMinWidth;
    settings.dyExp = GetPrivateProfileInt(s, "dyExp", kMinHeight, kSettingsFile);
    if (settings.dyExp < kMinHeight)
        settings.dyExp = kMinHeight;
    settings.StayOnTop = GetPrivateProfileInt(s, "StayOnTop", 0, kSettingsFile);

    char path[512] = {};
    GetModuleFileName(GetModuleHandle(s), path, sizeof path);
    std::string const file{path};
    auto const slash = file.find_last_of('/');
    // The slash is kept so that a file name can be appended directly: "/apps/prog" gives "/apps/".
    g_program_directory = slash == std::string::npos ? std::string{} : file.substr(0, slash + 1);
}

bool save_settings()
{
    std::string const name = section();
    const Settings& settings = AppSettings;
    bool ok = write_key(name, "Compression", as_unsigned(settings.Compression));
    // The write stands before "&& ok", so one failed key does not keep the later ones from being
    // written, yet the result is still false.
    ok = write_key(name, "Channels", settings.Stereo ? "Stereo" : "Mono") && ok;
    ok = write_key(name, "SamplingRate", as_unsigned(settings.SamplingRate)) && ok;
    ok = write_key(name, "WindowXOrg", std::to_string(settings.WindowXOrg)) && ok;
    ok = write_key(name, "WindowYOrg", std::to_string(settings.WindowYOrg)) && ok;
    ok = write_key(name, "dxExp", std::to_string(settings.dxExp)) && ok;
    ok = write_key(name, "dyExp", std::to_string(settings.dyExp)) && ok;
    ok = write_key(name, "StayOnTop", std::to_string(settings.StayOnTop)) && ok;
    return ok;
}
