// velmora-cli: reads, converts and edits sound files with the same code as the program.

#include "app/program_options.h"
#include "cli_support.h"
#include "edit_command.h"

#include "core/document.h"
#include "platform/mmio.h"
#include "sndfile/riff_wave.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(usage:
  velmora-cli info FILE...
  velmora-cli convert IN OUT --to ENC
  velmora-cli edit IN OUT [--to ENC] [STEP...]
  velmora-cli --help | --version

ENC: pcm8 | vtpcm-low | vtpcm-medium | vtpcm-high | adpcm
  pcm8 expands a VTPCM or ADPCM sound to 8-bit PCM; the others compress a mono PCM
  sound at 11025 Hz or less.

STEP (edit), applied in order to the sound:
  select START COUNT | select-all | delete | mute | insert FILE | mix FILE |
  normalize | louder | softer | faster | slower | reverse | echo DELAY VOLUME |
  fade-in | fade-out | undo

Exit status: 0 success, 1 a file could not be read or written or a step failed,
2 usage error.
)";

int usage_error(const std::string& text)
{
    print_error(text);
    std::cerr << "Try 'velmora-cli --help'.\n";
    return kExitUsage;
}

// An unknown tag is shown as a number, for example 0x0055. That takes six characters and a
// terminator, which fit the eight-byte buffer for any 16-bit tag.
std::string format_name(WORD tag)
{
    switch (tag) {
    case TAG_PCM:
        return "PCM";
    case TAG_VTPCM:
        return "VTPCM";
    case TAG_ADPCM:
        return "ADPCM";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04x", tag);
        return text;
    }
    }
}

// Keeps the description on one output line. The backslash is doubled as well, so that a real line
// break, printed as \n, can be told from a backslash followed by the letter n in the text.
std::string escaped(const char* text)
{
    std::string out;
    for (; *text; ++text) {
        switch (*text) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += *text;
        }
    }
    return out;
}

// "WxH Bbit" from the picture's bitmap header (either header kind), or "none".
std::string picture_text(const SoundSummary& sound)
{
    DWORD const size = sound.picture_bytes;
    const BYTE* const bytes = sound.picture_header.data();
    // Values are put together byte by byte, low byte first, so neither alignment nor the machine's
    // byte order matters. For example, bytes 40 and 1 give 40 + 256 = 296.
    auto const u16 = [&](DWORD at) { return static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8)); };
    auto const s32 = [&](DWORD at) {
        return static_cast<std::int32_t>(u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16));
    };
    // The first four bytes hold the header's own size, which decides the layout, so fewer cannot
    // be interpreted.
    if (size < 4)
        return "none";
    auto const header = static_cast<DWORD>(s32(0));
    // The larger header has 32-bit sides at offsets 4 and 8 and the bit count at 14, so 16 bytes
    // must be there. The sides are signed: a bitmap stored top-down shows a negative height, such
    // as 32x-32 4bit.
    if (header >= 40 && size >= 16)
        return std::to_string(s32(4)) + "x" + std::to_string(s32(8)) + " " + std::to_string(u16(14)) + "bit";
    // The 12-byte header has 16-bit sides at 4 and 6 and its bit count at 10, which ends exactly
    // at byte 12.
    if (header == 12 && size >= 12)
        return std::to_string(u16(4)) + "x" + std::to_string(u16(6)) + " " + std::to_string(u16(10)) + "bit";
    return "none";
}

void print_info(const std::string& path, const SoundSummary& sound)
{
    // The format and sizes come from the summary, but label and description from the global Doc. A
    // file therefore has to be printed before the next one is read.
    const SoundFormat& f = sound.format;
    std::cout << "file: " << path << '\n'
              << "format: " << format_name(f.wFormatTag) << '\n'
              << "channels: " << f.nChannels << '\n'
              << "rate: " << f.nSamplesPerSec << '\n'
              << "bits: " << f.wBitsPerSample << '\n'
              << "block-align: " << f.nBlockAlign << '\n'
              << "bytes-per-second: " << f.nAvgBytesPerSec << '\n'
              << "samples: " << sound.dwDataSamples << '\n'
              << "data-bytes: " << sound.dwDataBytes << '\n'
              << "label: " << Doc.Label << '\n'
              << "description: " << escaped(Doc.Description) << '\n'
              << "picture: " << picture_text(sound) << '\n';
}

// What info prints of a file, read as File Open reads it but without the samples: the
// same messages for a file that yields no sound.
std::optional<SoundSummary> summarize_input(const std::string& path)
{
    if (refuse_unreadable_input(path))
        return std::nullopt;
    // Taken before the read, so that messages about earlier files in the list do not pass for an
    // explanation of this one.
    std::size_t const shown = Shell().messages.size();
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ | MMIO_ALLOCBUF);
    std::optional<SoundSummary> sound;
    if (stream) {
        sound = read_sound_summary(stream);
        mmioClose(stream, 0);
        // A file that opens but has no sound data is treated like one that did not open, and ends
        // up with the same kind of report.
        if (!sound->has_data)
            sound.reset();
    }
    if (!sound)
        report_input_without_sound(path, shown);
    return sound;
}

int run_info(const std::vector<std::string>& args)
{
    if (args.empty())
        return usage_error("info needs at least one FILE");
    int status = kExitOk;
    bool first = true;
    for (const auto& path : args) {
        auto const sound = summarize_input(path);
        if (!sound) {
            // One bad file does not stop the others, but it settles the exit status: later
            // successes leave it at failed.
            status = kExitFailed;
            continue;
        }
        // The blank line goes between reports. Since first is cleared by a printed report, a
        // failed file at the start leaves no empty line at the top.
        if (!first)
            std::cout << '\n';
        first = false;
        print_info(path, *sound);
    }
    return status;
}

int run_convert(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    std::optional<int> target;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to") {
            if (i + 1 >= args.size())
                return usage_error("--to needs an encoding");
            target = parse_target(args[++i]);
            if (!target)
                return usage_error("unknown encoding '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return usage_error("convert needs IN and OUT");
    if (!target)
        return usage_error("convert needs --to ENC");
    // Checked before anything is loaded, because writing over IN would destroy the source of the
    // conversion.
    if (same_file(files[0], files[1]))
        return usage_error("OUT must not be IN");
    if (!open_input(files[0]))
        return kExitFailed;
    // The check needs the loaded sound's format, so it comes after open_input. A refusal counts as
    // a usage error, exit status 2, and OUT is not touched.
    if (auto refusal = conversion_refusal(*Doc.Sformat, *target))
        return usage_error(*refusal);
    return write_output(files[1], target) ? kExitOk : kExitFailed;
}

} // namespace

// Frees the document when the tool ends, so that nothing it read is left allocated.
struct DocumentRelease {
    // Works through the destructor, so each return after its construction in main frees the sound
    // and the picture. Clearing Doc.Picture keeps the freed handle from being used again.
    ~DocumentRelease()
    {
        FreeSound();
        if (Doc.Picture)
            GlobalFree(Doc.Picture);
        Doc.Picture = 0;
    }
};

int main(int argc, char** argv)
{
    if (auto const status = app::AnswerInfoOption(argc, argv, "velmora-cli", kUsage))
        return *status;
    DocumentRelease const release;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage_error("no command given");
    std::string const command = args.front();
    args.erase(args.begin());
    // Answered before the shell is installed, as it neither reads a sound nor shows a message.
    if (command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    // The commands reach the shell through Shell(), so this has to precede them.
    install_console_shell();
    if (command == "info")
        return run_info(args);
    if (command == "convert")
        return run_convert(args);
    if (command == "edit")
        return run_edit_command(args);
    return usage_error("unknown command '" + command + "'");
}
