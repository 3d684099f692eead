/*
 * Carries out the shared part of a run: reading the input, judging a conversion and writing the
 * output. Messages raised along the way reach a console shell, which prints them and keeps them in
 * a list. The shell has to be installed before the first input is opened, since the length of that
 * list is how a failed read is found to have been explained already. The opened sound stays in the
 * global Doc, where later calls find it.
 */
#include "cli_support.h"

#include "core/document.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "props/picture_control.h"
#include "resources/module_files.h"
#include "shell/file_commands.h"
#include "sndfile/conversion.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

ConsoleShell g_console;

} // namespace

int ConsoleShell::message_box(UINT id, std::string_view text, UINT style)
{
    // The kept copy has its line breaks, while the printed one is flattened to a single line.
    // Callers compare the list's size before and after an operation, so a message left out here
    // would make a failure look unreported.
    messages.push_back(ShownMessage{id, style, std::string{text}});
    std::string line{text};
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::cerr << line << '\n';
    return IDOK;
}

void ConsoleShell::show_document_picture()
{
    // Both flags are a snapshot of this moment. Doc.Picture may change later without altering the
    // answer has_document_picture_bitmap gives.
    m_picture_visible = true;
    m_picture_from_document = Doc.Picture != 0;
}

HGLOBAL ConsoleShell::default_picture_dib()
{
    // The program's own default picture, from its resources, loaded when first needed.
    static HBITMAP const bitmap = [] {
        // The static initialiser runs once, so a failed load is remembered as 0 and not tried
        // again. The module is registered here just when no module of that name exists yet.
        HINSTANCE instance = GetModuleHandle("velmora");
        if (!instance) {
            std::vector<platform::ResourceFile> files;
            for (const auto& file : resources::velmora_files)
                files.push_back(platform::ResourceFile{file.name, file.text});
            instance = platform::RegisterModule("velmora", "", files);
        }
        return instance ? LoadBitmap(instance, MAKEINTRESOURCE(kDefaultPicture)) : HBITMAP{0};
    }();
    return bitmap ? BitmapToDib(bitmap) : HGLOBAL{0};
}

void install_console_shell() { InstallShellHooks(&g_console); }

void print_error(std::string_view text) { std::cerr << "velmora-cli: " << text << '\n'; }

std::optional<int> parse_target(std::string_view word)
{
    struct Choice {
        std::string_view word;
        int target;
    };
    static constexpr Choice choices[] = {
        {"pcm8", COMP_PCM8},          {"vtpcm-low", COMP_VTPCM_LOW}, {"vtpcm-medium", COMP_VTPCM_MEDIUM},
        {"vtpcm-high", COMP_VTPCM_HIGH}, {"adpcm", COMP_ADPCM},
    };
    for (const auto& choice : choices) {
        if (choice.word == word)
            return choice.target;
    }
    return std::nullopt;
}

std::optional<std::string> conversion_refusal(const SoundFormat& format, int target)
{
    bool const compressed = format.wFormatTag == TAG_VTPCM || format.wFormatTag == TAG_ADPCM;
    if (target == COMP_PCM8) {
        if (compressed)
            return std::nullopt;
        return std::string{"pcm8 expands a VTPCM or ADPCM sound; this sound is not compressed"};
    }
    // With a compressing target, mono PCM at 11025 Hz passes, while the same sound at 22050 Hz or
    // in stereo gets the refusal text.
    if (format.wFormatTag == TAG_PCM && IsPlainPcm(format) && format.nChannels == 1 && format.nSamplesPerSec <= 11025)
        return std::nullopt;
    return std::string{"only mono PCM sounds at 11025 Hz or less can be compressed"};
}

namespace {

void warn_about(const char* text, const std::string& path)
{
    std::string message{text};
    // The text must contain %s: without it find returns npos and replace throws.
    message.replace(message.find("%s"), 2, path);
    ShowTextWarning(message);
}

} // namespace

bool refuse_unreadable_input(const std::string& path)
{
    auto const problem = UnreadableFileMessage(path);
    if (problem)
        ShowTextWarning(*problem);
    return problem.has_value();
}

void report_input_without_sound(const std::string& path, std::size_t messages_before)
{
    // The reader names what was wrong; a file that gave no sound and no reason gets the
    // program's own message.
    if (Shell().messages.size() == messages_before)
        warn_about(FileExists(path.c_str()) ? "File %s not in proper format." : "File %s not found.", path);
}

bool open_input(const std::string& path, DWORD* data_bytes_read)
{
    if (refuse_unreadable_input(path))
        return false;
    std::size_t const shown = Shell().messages.size();
    if (LoadSoundFile(path, KIND_FILE, data_bytes_read)) {
        Shell().show_document_picture();
        return true;
    }
    report_input_without_sound(path, shown);
    return false;
}

bool write_output(const std::string& path, std::optional<int> target)
{
    // Without a target the save conversion state is left as it stands.
    if (target)
        SaveConversionState = SaveConversion{true, *target};
    return WriteSoundFile(path);
}

bool same_file(const std::string& a, const std::string& b)
{
    // Device and inode are compared, not spelling, so a link to IN counts as the same file. An OUT
    // that does not exist yet makes stat fail, which gives false and lets the command go on.
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino;
}
