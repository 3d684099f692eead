#pragma once
// What the commands of velmora-cli share: the console's message sink, the parsing of
// --to, and the check that a conversion is one the Save As dialog would offer.

#include "core/shell_hooks.h"
#include "core/sound_format.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Messages go to standard error, one a line. The picture is written as the window
// program's Save writes it: its picture control shows the document's picture from the
// moment the sound is opened, and Insert File or Mix with File, which read another
// file's picture into the document, do not change what it shows.
class ConsoleShell final : public ShellHooks {
public:
    int message_box(UINT id, std::string_view text, UINT style) override;
    void show_document_picture() override;
    bool has_document_picture_bitmap() override { return m_picture_from_document; }
    bool picture_visible() override { return m_picture_visible; }
    HGLOBAL default_picture_dib() override;

private:
    bool m_picture_visible = false;
    bool m_picture_from_document = false;
};

// Installs a ConsoleShell for the rest of the run.
void install_console_shell();

// The save conversion target of an ENC word (pcm8, vtpcm-low, vtpcm-medium, vtpcm-high,
// adpcm), or nothing for another word.
std::optional<int> parse_target(std::string_view word);

// Why the Save As dialog would not offer `target` for a sound of `format`, or nothing
// when it would.
std::optional<std::string> conversion_refusal(const SoundFormat& format, int target);

// Says what is wrong with an input that cannot be read as a file, without opening it:
// "File %s not found.", "The directory %s is not a file." (a pipe, a device), or that
// it may not be read. Returns true when it said so.
bool refuse_unreadable_input(const std::string& path);

// After a read of `path` gave no sound: the program's own message, unless the reader
// showed one since `messages_before` messages had been shown.
void report_input_without_sound(const std::string& path, std::size_t messages_before);

// Opens IN as File Open does, after refuse_unreadable_input (the picture control then
// shows its picture); prints the program's own message when the file yields no sound.
// Returns false when it could not be loaded. `data_bytes_read`, when given, receives the
// size of the data chunk as read.
bool open_input(const std::string& path, DWORD* data_bytes_read = nullptr);

// True when both paths name the same existing file.
bool same_file(const std::string& a, const std::string& b);

// Sets the save conversion state for `target` (when given) and writes OUT as Save does.
bool write_output(const std::string& path, std::optional<int> target);

// Prints to standard error: "velmora-cli: <text>".
void print_error(std::string_view text);
