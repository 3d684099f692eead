/*
 * Runs the command-line program's edit command in a child process and checks its exit status, its
 * two output streams and the sound file it writes. Each test builds small WAV files in the
 * temporary directory, passes a chain of steps through the shell, then loads the result into this
 * process's own document to compare bytes. The tests expect status 0 for success, 2 for a refused
 * command line and 1 for a step or input that fails.
 */
#include "wave_builder.h"

#include "shell/file_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CliRun {
    // Stays -1 when the shell could not be started or the child did not exit normally, so it
    // matches no status a test expects.
    int status = -1;
    std::string out;
    std::string err;
};

// One name per process: ctest runs the tests of this program side by side.
std::string temp_path(const std::string& name)
{
    return ::testing::TempDir() + "velmora_edit_cli_" + std::to_string(::getpid()) + "_" + name;
}

std::string read_file(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& word)
{
    // Within single quotes the shell takes everything literally except the quote itself, which has
    // to close the string, appear escaped and reopen it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return out + "'";
}

CliRun run_cli(const std::vector<std::string>& args)
{
    std::string const err_path = temp_path("stderr.txt");
    std::string command = quoted(VELMORA_CLI) + " edit";
    for (const auto& arg : args)
        command += " " + quoted(arg);
    // popen captures only standard output, so errors go to a file, which the shell empties at the
    // start of each run.
    command += " 2>" + quoted(err_path);
    CliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.out += buffer;
    // pclose waits for the child to end, so the error file is complete when it is read below.
    int const status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_file(err_path);
    return run;
}

std::string write_wave(const std::string& name, const SoundFormat& f, const Bytes& data)
{
    std::string const path = temp_path(name);
    Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(f, false)) + chunk("data", data));
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // caller uses the path.
    std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}

// The data of a sound file, read as the program reads it.
Bytes sound_data(const std::string& path)
{
    // Clears what an earlier load left in the shared document. A failed load yields no bytes,
    // which cannot equal a non-empty expectation.
    reset_document();
    if (!LoadSoundFile(path, KIND_FILE))
        return {};
    return document_bytes();
}

class EditCli : public DocumentTest {
protected:
    std::string in = write_wave("in.wav", pcm_format(1, 8, 8000), {10, 20, 30, 40, 50, 60});
    std::string out = temp_path("out.wav");

    void SetUp() override
    {
        DocumentTest::SetUp();
        // The path is the same for every test in this process, so an old result must go before a
        // test can conclude that nothing was written.
        std::remove(out.c_str());
    }
};

TEST_F(EditCli, StepsWithUndoInBetween)
{
    // select takes a start and a length. Deleting two samples at 1 leaves 10 40 50 60; the first
    // undo restores them and the second repeats the deletion, so reverse swaps 10 and 40.
    CliRun const run = run_cli({in, out, "select", "1", "2", "delete", "undo", "undo", "select", "0", "2", "reverse"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "samples 4\nselection 0 2\nundo on\n");
    EXPECT_EQ(sound_data(out), (Bytes{40, 10, 50, 60}));
    EXPECT_EQ(run.err, "");
}

TEST_F(EditCli, EffectWithoutSelectionSelectsTheWholeSound)
{
    CliRun const run = run_cli({in, out, "fade-out", "undo"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "samples 6\nselection 0 6\nundo on\n");
    EXPECT_EQ(sound_data(out), (Bytes{10, 20, 30, 40, 50, 60}));

    CliRun const loud = run_cli({in, out, "select-all", "louder", "softer", "faster", "slower", "mute"});
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(loud.out, "samples 6\nselection 0 6\nundo on\n");
    // 128 is silence in unsigned 8-bit samples, whatever the steps before mute did to the values.
    EXPECT_EQ(sound_data(out), Bytes(6, 128));
}

TEST_F(EditCli, InsertMixAndEcho)
{
    // Four 16-bit samples at 16000 Hz, 0x1000 twice and 0x2000 twice, become two 8-bit ones at
    // 8000 Hz: 16 and 32 above the midpoint, so 144 and 160 when inserted.
    std::string const clip = write_wave("clip.wav", pcm_format(1, 16, 16000), {0, 0x10, 0, 0x10, 0, 0x20, 0, 0x20});
    CliRun const run = run_cli({in, out, "select", "6", "0", "insert", clip, "select", "0", "0", "mix", clip});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "samples 8\nselection 0 2\nundo on\n");
    EXPECT_EQ(sound_data(out), (Bytes{10 + 16, 20 + 32, 30, 40, 50, 60, 144, 160}));

    // A delay of 0 adds each value to itself: (v - 128) * 1.5 + 128, limited.
    CliRun const echo = run_cli({in, out, "echo", "0", "50"});
    EXPECT_EQ(echo.status, 0) << echo.err;
    // 50 gives -78 * 1.5 + 128 = 11, while 40 gives -4 and is held at 0.
    EXPECT_EQ(sound_data(out), (Bytes{0, 0, 0, 0, 11, 26}));
    CliRun const undone = run_cli({in, out, "echo", "0", "50", "undo"});
    EXPECT_EQ(undone.out, "samples 6\nselection 0 6\nundo on\n");
    EXPECT_EQ(sound_data(out), (Bytes{10, 20, 30, 40, 50, 60}));
}

TEST_F(EditCli, WritesTheChosenEncoding)
{
    std::string const long_in = write_wave("long.wav", pcm_format(1, 8, 8000), Bytes(190, 140));
    CliRun const run = run_cli({long_in, out, "--to", "vtpcm-low", "select", "0", "95", "delete"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "samples 95\nselection 0 0\nundo on\n");
    std::string const image = read_file(out);
    // The format tag takes bytes 20 and 21, after the 12-byte RIFF header and the 8-byte chunk
    // header, so a shorter file must stop the test here.
    ASSERT_GE(image.size(), 22u);
    EXPECT_EQ(image.substr(12, 4), "fmt ");
    EXPECT_EQ(get16(Bytes(image.begin(), image.end()), 20), TAG_VTPCM);

    // --to must name an encoding the Save As dialog would offer for the edited sound.
    CliRun const refused = run_cli({long_in, out, "--to", "pcm8", "reverse"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not compressed"), std::string::npos);
}

TEST_F(EditCli, UsageErrors)
{
    // The input has six samples, so a selection of three from 4 would end at 7, past the end.
    std::vector<std::vector<std::string>> const cases = {
        {},
        {in},
        {in, out, "wobble"},
        {in, out, "select", "1"},
        {in, out, "select", "-1", "2"},
        {in, out, "select", "1", "x"},
        {in, out, "select", "4", "3"},
        {in, out, "echo", "100"},
        {in, out, "--to", "mp3"},
        {in, in, "reverse"},
    };
    for (const auto& args : cases) {
        CliRun const run = run_cli(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("velmora-cli:"), std::string::npos);
    }
    EXPECT_FALSE(std::ifstream{out}.good());
}

TEST_F(EditCli, FailedStepsWriteNothing)
{
    // Serves both as a clip that mix refuses and as an input that opens but rejects edits.
    std::string const adpcm = write_wave("adpcm.wav", FormatForCompression(COMP_ADPCM, false, 11025), Bytes(256, 7));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> const cases = {
        {{in, out, "undo"}, "nothing to undo"},
        {{in, out, "insert", temp_path("missing.wav")}, "Cannot open file."},
        {{in, out, "mix", adpcm}, "File format is incorrect or unsupported."},
        {{adpcm, out, "select", "0", "10", "delete"}, "cannot be edited"},
        {{temp_path("missing.wav"), out}, "not found"},
    };
    for (const auto& c : cases) {
        CliRun const run = run_cli(c.args);
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream{out}.good());
    }
}

} // namespace
