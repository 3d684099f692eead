// velmora-cli from the outside: the tool is run as a separate process in a scratch
// directory over small RIFF images, and its output, messages, exit status and files are
// checked.

#include "tool_support.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1; // exit status, -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

std::string read_text_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using tools::read_file;
using tools::write_file;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Bytes u32(std::uint32_t value)
{
    Bytes out;
    put32(out, value);
    return out;
}

// A mono 8-bit PCM ramp that wraps, so that no two neighbouring blocks look alike.
Bytes pcm8_samples(std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(128 + ((i * 37) % 97) - 48);
    return out;
}

Bytes pcm16_samples(std::size_t count)
{
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(((i * 1237) % 20001) - 10000)));
    return out;
}

Bytes label_chunk(std::string_view label) { return chunk("DISP", u32(1) + text_bytes(label)); }

Bytes description_chunk(std::string_view description)
{
    return chunk("LIST", text_bytes("INFO", false) + chunk("ISBJ", text_bytes(description)));
}

// A packed DIB: a 40-byte info header of `width` x `height` at `bits`, and a few bytes.
Bytes picture_chunk(std::int32_t width, std::int32_t height, std::uint16_t bits, std::size_t pixel_bytes = 8)
{
    Bytes dib;
    put32(dib, 40);
    put32(dib, static_cast<std::uint32_t>(width));
    put32(dib, static_cast<std::uint32_t>(height));
    put16(dib, 1);
    put16(dib, bits);
    dib.resize(40 + pixel_bytes, 0x5A);
    return chunk("DISP", u32(8) + dib);
}

Bytes pcm_image(const SoundFormat& format, const Bytes& samples, const Bytes& trailing = {})
{
    return riff("WAVE", chunk("fmt ", fmt_data(format, false)) + chunk("data", samples) + trailing);
}

// A compressed image as the program writes one: an 18-byte record, "fact", "data".
Bytes compressed_image(const SoundFormat& format, std::uint32_t fact, const Bytes& data, const Bytes& trailing = {})
{
    return riff("WAVE", chunk("fmt ", fmt_data(format, true)) + chunk("fact", u32(fact)) + chunk("data", data) +
                    trailing);
}

SoundFormat compressed(int target, DWORD rate) { return CompressedFormat(target, rate); }

// The "key: value" block info prints for one file.
struct InfoBlock {
    std::string file, format;
    int channels = 0;
    long rate = 0;
    int bits = 0;
    int block_align = 0;
    long bytes_per_second = 0;
    long samples = 0;
    long data_bytes = 0;
    std::string label, description, picture;

    std::string text() const
    {
        std::ostringstream out;
        out << "file: " << file << "\nformat: " << format << "\nchannels: " << channels << "\nrate: " << rate
            << "\nbits: " << bits << "\nblock-align: " << block_align << "\nbytes-per-second: " << bytes_per_second
            << "\nsamples: " << samples << "\ndata-bytes: " << data_bytes << "\nlabel: " << label
            << "\ndescription: " << description << "\npicture: " << picture << '\n';
        return out.str();
    }
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-cli-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_work = m_root / "work";
        fs::create_directory(m_work);
    }

    void TearDown() override
    {
        // Give write permission back to whatever a test took it from, so that it can go.
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    fs::path path(const std::string& name) const { return m_work / name; }

    void put(const std::string& name, const Bytes& bytes) { write_file(path(name), bytes); }

    // Runs the tool in the work directory. With `file_size_limit` every file the tool
    // writes is cut at a few kilobytes, as on a full disk.
    RunResult run(const std::vector<std::string>& args, bool file_size_limit = false)
    {
        RunResult result;
        pid_t const pid = start(args, file_size_limit);
        if (pid <= 0)
            return result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(WIFEXITED(status)) << "the tool died with signal " << WTERMSIG(status);
        result.out = read_text_file(m_root / "stdout");
        result.err = read_text_file(m_root / "stderr");
        return result;
    }

    // Starts the tool in the work directory, its output going to files under the root;
    // returns its process id, or 0.
    pid_t start(const std::vector<std::string>& args, bool file_size_limit = false)
    {
        std::vector<std::string> argv;
        if (file_size_limit)
            argv = {"/bin/sh", "-c", "ulimit -f 4 && trap '' XFSZ && exec \"$0\" \"$@\"", VELMORA_CLI};
        else
            argv = {VELMORA_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);

        fs::path const out_path = m_root / "stdout";
        fs::path const err_path = m_root / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_work.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int const spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << pointers[0];
        return spawned == 0 ? pid : 0;
    }

    // The names in the work directory, to see that no half-written file stays behind.
    std::vector<std::string> work_names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_work))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
    fs::path m_work;
};

// ---- info -------------------------------------------------------------------------

TEST_F(Cli, InfoPrintsOneBlockPerFileWithEscapedDescriptionAndPicture)
{
    put("drums.wav", pcm_image(pcm_format(2, 16, 22050), pcm16_samples(2000),
                               description_chunk("line one\nline two\r\\end") + label_chunk("Drum loop") +
                                   picture_chunk(32, 24, 8)));
    // 1000 VTPCM Low blocks at 11025 Hz: the byte rate 5802 counts 19002 samples.
    put("speech.aud", compressed_image(compressed(COMP_VTPCM_LOW, 11025), 19000, Bytes(10000, 0x33)));
    // A tag nobody knows, with no byte rate: the reader puts nBlockAlign x rate there.
    SoundFormat other{0x0055, 1, 8000, 0, 4, 0, 0};
    put("other.wav", riff("WAVE", chunk("fmt ", fmt_data(other, true)) + chunk("data", Bytes(100, 1))));

    RunResult const r = run({"info", "drums.wav", "speech.aud", "other.wav"});

    InfoBlock const drums{"drums.wav", "PCM",      2, 22050, 16, 4, 88200, 1000, 4000, "Drum loop",
                          "line one\\nline two\\r\\\\end", "32x24 8bit"};
    InfoBlock const speech{"speech.aud", "VTPCM", 1, 11025, 4, 10, 5802, 19002, 10000, "", "", "none"};
    InfoBlock const unknown{"other.wav", "0x0055", 1, 8000, 0, 4, 32000, 25, 100, "", "", "none"};
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, drums.text() + "\n" + speech.text() + "\n" + unknown.text());
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, InfoReportsEveryFileThatFailsAndGoesOnWithTheRest)
{
    Bytes const good = pcm_image(pcm_format(1, 8, 8000), pcm8_samples(50));
    put("a.wav", good);
    put("z.wav", good);
    put("notriff.wav", text_bytes("this is not a sound file", false));
    put("form.wav", riff("AVI ", chunk("data", Bytes(8, 0))));
    put("nodata.wav", riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false))));
    put("emptydata.wav", pcm_image(pcm_format(1, 8, 8000), {}));
    put("shortfmt.wav", riff("WAVE", chunk("fmt ", Bytes(16, 1), 40)));

    RunResult const r = run(
        {"info", "a.wav", "notriff.wav", "form.wav", "nodata.wav", "emptydata.wav", "shortfmt.wav", "missing.wav",
         "z.wav"});

    InfoBlock a{"a.wav", "PCM", 1, 8000, 8, 1, 8000, 50, 50, "", "", "none"};
    InfoBlock z = a;
    z.file = "z.wav";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, a.text() + "\n" + z.text()); // no block and no extra blank line for a failure
    std::vector<std::string> const err = lines_of(r.err);
    ASSERT_EQ(err.size(), 6u) << r.err;
    EXPECT_EQ(err[0], "Cannot read file.");
    EXPECT_EQ(err[1], "Cannot read file.");
    EXPECT_EQ(err[2], "File nodata.wav not in proper format.");
    EXPECT_EQ(err[3], "File emptydata.wav not in proper format.");
    EXPECT_EQ(err[4], "Cannot read file.");
    EXPECT_NE(err[5].find("missing.wav"), std::string::npos) << err[5];
}

TEST_F(Cli, UsageErrorsExitWithTwo)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"info"}, {"frobnicate", "a.wav"}}) {
        RunResult const r = run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(no arguments)" : args[0]);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("velmora-cli --help"), std::string::npos) << r.err;
    }
}

TEST_F(Cli, HelpPrintsTheUsage)
{
    RunResult const r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage:", 0), 0u) << r.out;
    for (const char* line : {"velmora-cli info FILE...", "velmora-cli convert IN OUT --to ENC",
                             "pcm8 | vtpcm-low | vtpcm-medium | vtpcm-high | adpcm"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// The tool never shows a window, plays a sound or draws text, so it loads nothing of the
// desktop nor of the fonts: neither the desktop library nor SDL2, Xlib or the audio system
// beneath it, neither the font engine nor FreeType or fontconfig, at start or later (the
// loader's own list of every file it loads, dlopen included).
TEST_F(Cli, TheToolLoadsNeitherTheDesktopNorTheFonts)
{
    put("a.wav", pcm_image(pcm_format(1, 16, 11025), pcm16_samples(3000), picture_chunk(4, 4, 8)));
    put("b.wav", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(700)));
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"info", "a.wav", "b.wav"},
        {"convert", "a.wav", "c.aud", "--to", "adpcm"},
        {"edit", "a.wav", "d.wav", "select", "10", "100", "mix", "b.wav", "insert", "b.wav", "echo", "50", "25",
         "normalize", "undo"},
        {"edit", "b.wav", "e.wav", "reverse"},
    };
    for (const auto& command : commands) {
        std::string line = "cd " + tools::quoted(m_work) + " && LD_DEBUG=files " + tools::quoted(VELMORA_CLI);
        for (const auto& arg : command)
            line += " " + arg;
        int status = -1;
        std::string const loaded = tools::shell("{ " + line + " 2>&1 >/dev/null; }", status);
        SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
        EXPECT_EQ(status, 0) << loaded;
        EXPECT_NE(loaded.find("file=libvelmora-platform.so"), std::string::npos) << "not the loader's list: " << loaded;
        for (const char* library : {"libvelmora-desktop", "libSDL2", "libX11", "libpulse", "libasound",
                                    "libvelmora-fonts", "libfreetype", "libfontconfig"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded:\n" << loaded;
    }
}

// ---- convert ----------------------------------------------------------------------

struct ConvertCase {
    const char* name;
    Bytes input;
    const char* word;
    SoundFormat expected_format; // as written in "fmt " (16 bytes for PCM, else 18)
    std::optional<std::uint32_t> fact;
    std::size_t data_bytes;
};

std::vector<ConvertCase> convert_cases()
{
    Bytes const named = description_chunk("take two") + label_chunk("Door");
    Bytes const pcm190 = pcm_image(pcm_format(1, 8, 8000), pcm8_samples(190), named);
    Bytes const pcm200 = pcm_image(pcm_format(1, 8, 8000), pcm8_samples(200), named);
    // One whole ADPCM block and a short one of 95 bytes: 511 + 189 samples.
    Bytes const adpcm = compressed_image(compressed(COMP_ADPCM, 11025), 700, Bytes(256 + 95, 0x97), named);
    return {
        {"pcm8_to_vtpcm_low", pcm190, "vtpcm-low", SoundFormat{TAG_VTPCM, 1, 8000, 4210, 10, 4, 0}, 190, 100},
        // The samples after the last whole block are not stored; "fact" still counts them.
        {"pcm8_to_vtpcm_medium", pcm200, "vtpcm-medium", SoundFormat{TAG_VTPCM, 1, 8000, 3368, 8, 3, 0}, 200, 80},
        {"pcm8_to_vtpcm_high", pcm190, "vtpcm-high", SoundFormat{TAG_VTPCM, 1, 8000, 1263, 3, 1, 0}, 190, 30},
        {"pcm8_to_adpcm", pcm190, "adpcm", SoundFormat{TAG_ADPCM, 1, 8000, 4000, 256, 4, 0}, 190, 95},
        {"pcm16_to_adpcm", pcm_image(pcm_format(1, 16, 11025), pcm16_samples(1022), named), "adpcm",
         SoundFormat{TAG_ADPCM, 1, 11025, 5512, 256, 4, 0}, 1022, 512},
        {"pcm16_5510_to_vtpcm_high", pcm_image(pcm_format(1, 16, 5510), pcm16_samples(57), named), "vtpcm-high",
         SoundFormat{TAG_VTPCM, 1, 5510, 870, 3, 1, 0}, 57, 9},
        // Every block of a compressed sound is expanded, also the last one that the byte
        // rate 5802 does not quite count (100 bytes count 190.02 samples).
        {"vtpcm_low_to_pcm8",
         compressed_image(compressed(COMP_VTPCM_LOW, 11025), 190, pcm8_samples(100), named), "pcm8",
         SoundFormat{TAG_PCM, 1, 11025, 11025, 1, 8, 0}, std::nullopt, 190},
        {"vtpcm_high_to_pcm8", compressed_image(compressed(COMP_VTPCM_HIGH, 5510), 133, pcm8_samples(21), named),
         "pcm8", SoundFormat{TAG_PCM, 1, 5510, 5510, 1, 8, 0}, std::nullopt, 133},
        {"adpcm_with_short_block_to_pcm8", adpcm, "pcm8", SoundFormat{TAG_PCM, 1, 11025, 11025, 1, 8, 0},
         std::nullopt, 700},
    };
}

TEST_F(Cli, ConvertWritesEachEncodingAndLeavesInAlone)
{
    for (const auto& c : convert_cases()) {
        SCOPED_TRACE(c.name);
        put("in.wav", c.input);
        fs::last_write_time(path("in.wav"), fs::file_time_type::clock::now() - std::chrono::hours(1));
        auto const in_time = fs::last_write_time(path("in.wav"));
        put("out.wav", text_bytes("old contents", false)); // an existing OUT is replaced

        RunResult const r = run({"convert", "in.wav", "out.wav", "--to", c.word});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(path("in.wav")), c.input);
        EXPECT_EQ(fs::last_write_time(path("in.wav")), in_time);
        EXPECT_EQ(work_names(), (std::vector<std::string>{"in.wav", "out.wav"}));

        auto const chunks = chunks_of(read_file(path("out.wav")));
        ASSERT_TRUE(chunks) << "out.wav is not a whole RIFF WAVE image";
        std::vector<std::string> expected_ids{"fmt ", "data", "LIST", "DISP"};
        if (c.fact)
            expected_ids.insert(expected_ids.begin() + 1, "fact");
        EXPECT_EQ(ids_of(*chunks), expected_ids);
        bool const pcm = c.expected_format.wFormatTag == TAG_PCM;
        EXPECT_EQ(find_chunk(*chunks, "fmt ")->data, fmt_data(c.expected_format, !pcm));
        if (c.fact) {
            EXPECT_EQ(find_chunk(*chunks, "fact")->data, u32(*c.fact));
        }
        EXPECT_EQ(find_chunk(*chunks, "data")->data.size(), c.data_bytes);
        // The label and description go with the sound.
        EXPECT_EQ(find_chunk(*chunks, "DISP")->data, u32(1) + text_bytes("Door"));
    }
}

TEST_F(Cli, ConvertRefusesWhatTheSaveDialogWouldNotOffer)
{
    struct Refusal {
        const char* name;
        Bytes input;
        std::vector<std::string> args;
    };
    SoundFormat const unknown{0x0055, 1, 8000, 8000, 1, 8, 0};
    std::vector<Refusal> const refusals{
        {"stereo_compression", pcm_image(pcm_format(2, 8, 8000), pcm8_samples(40)), {"--to", "vtpcm-low"}},
        {"rate_above_11025", pcm_image(pcm_format(1, 16, 22050), pcm16_samples(40)), {"--to", "adpcm"}},
        {"compressed_compression", compressed_image(compressed(COMP_VTPCM_LOW, 8000), 19, Bytes(10, 1)),
         {"--to", "vtpcm-high"}},
        {"adpcm_to_adpcm", compressed_image(compressed(COMP_ADPCM, 8000), 511, Bytes(256, 1)), {"--to", "adpcm"}},
        {"unknown_tag_compression", riff("WAVE", chunk("fmt ", fmt_data(unknown, true)) + chunk("data", Bytes(8, 1))),
         {"--to", "vtpcm-medium"}},
        {"pcm8_of_pcm", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(40)), {"--to", "pcm8"}},
        {"pcm8_of_pcm16", pcm_image(pcm_format(1, 16, 8000), pcm16_samples(40)), {"--to", "pcm8"}},
        {"unknown_word", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(40)), {"--to", "mp3"}},
        {"no_word", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(40)), {"--to"}},
        {"no_to", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(40)), {}},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        put("in.wav", refusal.input);
        std::vector<std::string> args{"convert", "in.wav", "out.wav"};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());

        RunResult const r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("velmora-cli: ", 0), 0u) << r.err;
        EXPECT_EQ(read_file(path("in.wav")), refusal.input);
        EXPECT_EQ(work_names(), std::vector<std::string>{"in.wav"}); // no OUT at all
    }
}

TEST_F(Cli, ConvertRefusesToWriteOverIn)
{
    Bytes const input = pcm_image(pcm_format(1, 8, 8000), pcm8_samples(40));
    put("in.wav", input);
    fs::create_symlink("in.wav", path("link.wav"));
    fs::create_hard_link(path("in.wav"), path("hard.wav"));
    for (const char* out : {"in.wav", "./in.wav", "link.wav", "hard.wav"}) {
        SCOPED_TRACE(out);
        RunResult const r = run({"convert", "in.wav", out, "--to", "adpcm"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("velmora-cli: "), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path("in.wav")), input);
    }
    EXPECT_EQ(work_names(), (std::vector<std::string>{"hard.wav", "in.wav", "link.wav"}));
}

TEST_F(Cli, ConvertOfAnUnreadableInFails)
{
    put("bad.wav", text_bytes("RIFF", false));
    for (const char* in : {"bad.wav", "missing.wav"}) {
        SCOPED_TRACE(in);
        RunResult const r = run({"convert", in, "out.wav", "--to", "adpcm"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    EXPECT_EQ(lines_of(run({"convert", "bad.wav", "out.wav", "--to", "adpcm"}).err),
              std::vector<std::string>{"Cannot read file."});
}

// Each input that is no readable file says what it is, before anything is opened: a
// FIFO would otherwise hold the tool for ever.
TEST_F(Cli, InputsThatAreNoReadableFileSayWhatTheyAre)
{
    fs::create_directory(path("folder.wav"));
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
    RunResult const r = run({"info", "folder.wav", "pipe.wav", "/dev/null", "missing.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{"The directory folder.wav is not a file.",
                                                         "The pipe pipe.wav is not a file.",
                                                         "The device /dev/null is not a file.",
                                                         "File missing.wav not found."}));
    RunResult const edit = run({"edit", "pipe.wav", "out.wav"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_EQ(lines_of(edit.err), std::vector<std::string>{"The pipe pipe.wav is not a file."});
}

// A file the user may not read says so. The superuser may read anything, so there the
// tool runs as the unprivileged user "nobody".
TEST_F(Cli, AnInputWithoutReadPermissionSaysSo)
{
    put("secret.wav", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(50)));
    fs::permissions(path("secret.wav"), fs::perms::owner_write);
    std::vector<std::string> const args{VELMORA_CLI, "info", "secret.wav"};
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    bool const as_root = ::geteuid() == 0;
    if (as_root) {
        fs::permissions(m_root, fs::perms::all, fs::perm_options::add); // nobody may walk into it
        fs::permissions(m_work, fs::perms::all, fs::perm_options::add);
    }
    int const err = ::open((m_root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(err, 0);
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(err, 2);
        if (::chdir(m_work.c_str()) != 0 || (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)))
            ::_exit(99);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(98);
    }
    ::close(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(lines_of(read_text_file(m_root / "stderr")),
              std::vector<std::string>{"Cannot read file secret.wav: no permission to read it."});
}

// A picture of some 16 KB makes the image larger than the cut-off of the limited runs.
Bytes large_input()
{
    return pcm_image(pcm_format(1, 8, 8000), pcm8_samples(380), label_chunk("big") + picture_chunk(128, 128, 8, 16384));
}

TEST_F(Cli, AnExistingOutIsReplacedOnlyByACompleteWrite)
{
    Bytes const old_bytes = text_bytes("the old file, which must survive", false);
    put("in.wav", large_input());
    std::vector<std::string> const convert{"convert", "in.wav", "out.wav", "--to", "vtpcm-low"};

    {
        SCOPED_TRACE("the write is cut short");
        put("out.wav", old_bytes);
        RunResult const r = run(convert, /*file_size_limit=*/true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"Cannot write to file."});
        EXPECT_EQ(read_file(path("out.wav")), old_bytes);
        EXPECT_EQ(work_names(), (std::vector<std::string>{"in.wav", "out.wav"})); // no temporary left
    }
    {
        SCOPED_TRACE("a new OUT is cut short");
        fs::remove(path("out.wav"));
        RunResult const r = run(convert, /*file_size_limit=*/true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(work_names(), std::vector<std::string>{"in.wav"});
    }
    {
        SCOPED_TRACE("OUT is read-only");
        put("out.wav", old_bytes);
        fs::permissions(path("out.wav"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        RunResult const r = run(convert);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"Cannot write to file."});
        EXPECT_EQ(read_file(path("out.wav")), old_bytes);
        EXPECT_EQ(work_names(), (std::vector<std::string>{"in.wav", "out.wav"}));
        fs::permissions(path("out.wav"), fs::perms::owner_write, fs::perm_options::add);
    }
    {
        SCOPED_TRACE("OUT's directory does not exist");
        RunResult const r = run({"convert", "in.wav", "nowhere/out.wav", "--to", "vtpcm-low"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"Cannot write to file."});
    }
    {
        SCOPED_TRACE("a complete write replaces OUT");
        RunResult const r = run(convert);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(chunks_of(read_file(path("out.wav"))));
        EXPECT_EQ(read_file(path("in.wav")), large_input());
    }
}

TEST_F(Cli, AnOutInAReadOnlyDirectoryKeepsItsOldBytes)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into a read-only directory";
    Bytes const old_bytes = text_bytes("old", false);
    fs::create_directory(path("locked"));
    put("in.wav", large_input());
    put("locked/out.wav", old_bytes);
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    RunResult const r = run({"convert", "in.wav", "locked/out.wav", "--to", "adpcm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"Cannot write to file."});
    EXPECT_EQ(read_file(path("locked/out.wav")), old_bytes);
}

// ---- edit ---------------------------------------------------------------------------

// A DISP picture chunk with a whole 2 x 2 24-bit DIB whose pixels are `shade`.
Bytes whole_picture_chunk(std::uint8_t shade)
{
    Bytes dib;
    put32(dib, 40);
    put32(dib, 2);
    put32(dib, 2);
    put16(dib, 1);
    put16(dib, 24);
    dib.resize(40, 0);          // no compression, no palette
    dib.resize(40 + 16, shade); // two rows of 6 bytes, each padded to 8
    return chunk("DISP", u32(8) + dib);
}

// The picture velmora-cli writes after an Insert File or Mix with File is the one the
// window program's Save writes: its picture control keeps showing what Open showed, and
// Save writes the document's picture only while the control holds one of its own (the
// program's default picture when the document's was dropped by the read).
TEST_F(Cli, EditWritesThePictureAsTheWindowsSaveDoes)
{
    Bytes const first = whole_picture_chunk(0x11);
    Bytes const second = whole_picture_chunk(0x22);
    struct Case {
        const char* what;
        bool in_picture, other_picture;
        std::optional<Bytes> written; // the DISP picture chunk of OUT, none without one
        bool default_picture = false; // OUT holds a picture that is neither
    };
    const Case cases[] = {
        {"IN without a picture, the other file with one", false, true, std::nullopt},
        {"IN with a picture, the other file with another", true, true, second},
        {"IN with a picture, the other file without one", true, false, std::nullopt, true},
        {"neither with a picture", false, false, std::nullopt},
    };
    for (const char* step : {"insert", "mix"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(step) + ": " + c.what);
            put("a.wav", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(100), c.in_picture ? first : Bytes{}));
            put("b.wav", pcm_image(pcm_format(1, 8, 8000), pcm8_samples(50), c.other_picture ? second : Bytes{}));
            RunResult const r = run({"edit", "a.wav", "out.wav", step, "b.wav"});
            ASSERT_EQ(r.status, 0) << r.err;
            auto const chunks = chunks_of(read_file(path("out.wav")));
            ASSERT_TRUE(chunks);
            const Chunk* picture = nullptr;
            for (const auto& chunk : *chunks)
                if (chunk.id == "DISP" && chunk.data.size() > 4 && get32(chunk.data, 0) == 8)
                    picture = &chunk;
            if (c.default_picture) {
                ASSERT_NE(picture, nullptr);
                EXPECT_NE(chunk("DISP", picture->data), first);
                EXPECT_NE(chunk("DISP", picture->data), second);
            } else if (c.written) {
                ASSERT_NE(picture, nullptr);
                EXPECT_EQ(chunk("DISP", picture->data), *c.written);
            } else {
                EXPECT_EQ(picture, nullptr);
            }
        }
    }
}

// A save killed at any point leaves no temporary file behind: the folder holds IN and
// OUT, and OUT is either the old file or the whole new one. The kill is SIGTERM, the
// signal that ends programs; SIGKILL can still land in the moment between giving the
// new file a temporary name and renaming it over an existing OUT.
TEST_F(Cli, ASaveKilledAtAnyPointLeavesNothingBehind)
{
    Bytes const old_bytes = text_bytes("the old file", false);
    put("in.wav", pcm_image(pcm_format(2, 16, 44100), pcm16_samples(2'000'000)));
    std::vector<std::string> const edit{"edit", "in.wav", "out.wav", "reverse"};
    auto const started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(edit).status, 0);
    auto const whole_run = std::chrono::steady_clock::now() - started;
    Bytes const new_bytes = read_file(path("out.wav"));

    std::mt19937 random{20};
    std::uniform_int_distribution<long long> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count());
    int killed = 0;
    for (int round = 0; round < 24; ++round) {
        bool const replacing = round % 2 == 0;
        if (replacing)
            put("out.wav", old_bytes);
        else
            fs::remove(path("out.wav"));
        pid_t const pid = start(edit);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        killed += WIFSIGNALED(status) ? 1 : 0;
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> const names = work_names();
        if (fs::exists(path("out.wav"))) {
            EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "out.wav"}));
            Bytes const out = read_file(path("out.wav"));
            EXPECT_TRUE(out == new_bytes || (replacing && out == old_bytes)) << out.size() << " bytes";
        } else {
            EXPECT_FALSE(replacing);
            EXPECT_EQ(names, std::vector<std::string>{"in.wav"});
        }
    }
    EXPECT_GT(killed, 0);
}

} // namespace
