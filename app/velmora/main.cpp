// velmora: the sound recorder and editor, in a window on the desktop.

#include "app/program_options.h"
#include "platform/host.h"
#include "platform/resource.h"
#include "platform/kernel.h"
#include "resources/module_files.h"
#include "shell/app.h"
#include "shell/fatal_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char const* kUsage = R"(usage: velmora [-Embedding] [FILE]
       velmora --help | --version

Records, edits and plays sound in a window on the desktop. FILE is a sound file
(.wav or .aud) to open. -Embedding (or /Embedding) is given by a container that
embeds or links a Velmora sound; the program then serves it over the session bus.

Settings:
  VELMORA_AUDIO=null   a silent sound device (records a test tone)
  VELMORA_HEADLESS=1   no display: the windows are drawn off screen (for tests)

The settings file is korvane.ini in ~/.config/velmora; the help is velmora.html
beside the program.
)";

} // namespace

int main(int argc, char** argv)
{
    if (auto const status = app::AnswerInfoOption(argc, argv, "velmora", kUsage))
        return *status;
    std::string error;
    std::unique_ptr<platform::host::Host> host = platform::host::StartDesktopOrHeadless(&error);
    if (!host) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return 1;
    }

    // A crash, an error nothing caught or a start that cannot go on says why.
    bool const headless = dynamic_cast<platform::host::HeadlessHost*>(host.get()) != nullptr;
    // The host is non-null here, so a failed cast can only mean that it is not the headless one.
    // The flag is therefore true with a real desktop and false when windows are drawn off screen.
    InstallFatalReports("velmora", !headless);

    std::vector<platform::ResourceFile> files;
    for (const auto& file : resources::velmora_files)
        files.push_back(platform::ResourceFile{file.name, file.text});
    // Registration has to come before LoadIcon, which looks "AppIcon" up through the handle
    // returned here.
    HINSTANCE instance = platform::RegisterModule("velmora", "", files);
    if (!instance) {
        std::fprintf(stderr, "velmora: the program's resources are damaged\n");
        return 1;
    }
    platform::host::SetProgramIcon(LoadIcon(instance, "AppIcon"));

    // The command line as one text without the program's name.
    std::string command_line;
    // Starts at 1 to leave out the program's name: "velmora -Embedding a.wav" becomes "-Embedding
    // a.wav". With no arguments the text stays empty, so VelmoraMain gets an empty string and not
    // null.
    for (int i = 1; i < argc; ++i) {
        // The space goes before each argument but the first, so the text neither starts nor ends
        // with a separator.
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    // The pointer from c_str() stays valid for the whole run, because command_line lives in main
    // until this call returns.
    return VelmoraMain(instance, 0, command_line.c_str(), SW_SHOWNORMAL);
}
