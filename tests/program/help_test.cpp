// The help: a section for every menu item and dialog of the program, and pictures that
// show the program's windows as the headless host draws them now. After a deliberate
// change to a window, scripts/help-pictures.sh draws the pictures anew.
#include "program_fixture.h"

#include "golden_png.h"
#include "shell/position.h"
#include "wave_builder.h"

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string read_text(fs::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path const kHelp = VELMORA_HELP_DIR;
fs::path const kResources = VELMORA_RESOURCES_DIR;

TEST(Help, EveryMenuItemAndDialogHasASection)
{
    std::string const help = read_text(kHelp / "velmora.html");
    ASSERT_FALSE(help.empty());
    auto sections = [&](fs::path const& file, std::regex const& pattern, std::string const& prefix) {
        std::istringstream lines(read_text(file));
        int count = 0;
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, match, pattern))
                continue;
            ++count;
            EXPECT_NE(help.find("id=\"" + prefix + match[1].str() + "\""), std::string::npos)
                << "no section for " << line;
        }
        return count;
    };
    EXPECT_GT(sections(kResources / "velmora/menus.txt", std::regex(R"(^\s*ITEM (\d+) )"), "command-"), 30);
    EXPECT_EQ(sections(kResources / "velmora/dialogs.txt", std::regex(R"(^DIALOG (\S+) )"), "dialog-"), 4);
    EXPECT_EQ(sections(kResources / "vtxctl/dialogs.txt", std::regex(R"(^DIALOG (\S+) )"), "dialog-"), 1);
    // The file dialog is the system's, and the keys, the toolbar, the formats, the
    // container, the tool and the settings file have sections of their own.
    for (char const* id : {"dialog-OPEN", "keys", "toolbar", "formats", "embedding", "cli", "settings", "contents"})
        EXPECT_NE(help.find(std::string("id=\"") + id + "\""), std::string::npos) << id;

    // Every picture named is there, and every picture there is named.
    std::set<std::string> named;
    std::regex const picture(R"(src="pictures/([a-z0-9-]+\.png)\")");
    for (std::sregex_iterator it(help.begin(), help.end(), picture), end; it != end; ++it)
        named.insert((*it)[1].str());
    std::set<std::string> present;
    for (auto const& entry : fs::directory_iterator(kHelp / "pictures"))
        present.insert(entry.path().filename().string());
    EXPECT_EQ(named, present);
}

// A second of a tone that swells and fades, for a waveform worth looking at.
std::string write_voice(fs::path const& dir)
{
    Bytes samples(11025);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double const t = static_cast<double>(i) / 11025.0;
        double const envelope = std::sin(3.14159265 * t);
        samples[i] = static_cast<std::uint8_t>(128 + std::lround(100 * envelope * std::sin(2 * 3.14159265 * 220 * t)));
    }
    std::string const path = (dir / "voice.wav").string();
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 11025), false)) + chunk("data", samples));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
}

class HelpPictures : public Program {
protected:
    void expect_current(HWND window, char const* name)
    {
        ASSERT_NE(window, 0) << name;
        host.pump();
        golden::ExpectWindowMatchesFile(host, window, (kHelp / "pictures" / (std::string(name) + ".png")).string(),
                                        false);
    }

    // Opens a dialog with `command`, and while it is open runs `prepare`, compares it with
    // its picture and closes it.
    void dialog_picture(UINT command, char const* name, std::function<void(HWND)> prepare = {})
    {
        script({[this, prepare] {
                    if (prepare && dialog())
                        prepare(dialog());
                },
                [this, name] {
                    expect_current(dialog(), name);
                    if (dialog())
                        PostMessage(dialog(), WM_COMMAND, IDCANCEL, 0);
                }});
        SendMessage(App.hwndApp, WM_COMMAND, command, 0);
    }
};

TEST_F(HelpPictures, TheHelpShowsTheWindowsAsTheyAreDrawn)
{
    // The file dialogs list the folder the program was started in: one with just the sound.
    fs::path const started_in = fs::current_path();
    fs::current_path(m_dir);
    ASSERT_TRUE(start(write_voice(m_dir).c_str()));
    Doc.EDpos = 3000;
    Doc.EDSamples = 4000;
    UpdatePosition(true);
    expect_current(App.hwndApp, "main");
    dialog_picture(104, "save-as", [](HWND d) {
        SendMessage(d, WM_COMMAND, 337, 0); // Options >>
        // The folder is a temporary one: the picture shows a folder that reads the same
        // everywhere.
        SetDlgItemText(d, 1088, "/home/user/Sounds");
    });
    dialog_picture(100, "sound-attributes");
    dialog_picture(109, "properties");
    dialog_picture(156, "echo");
    dialog_picture(160, "about");
    fs::current_path(started_in);
}

} // namespace
