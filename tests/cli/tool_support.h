#pragma once
// What the tests that hold our files against other sound tools share: running a tool,
// files in a scratch directory, "key: value" output, and reading a file as the program
// does.

#include "core/sound_format.h"
#include "wave_builder.h"

#include <filesystem>
#include <map>
#include <string>

namespace tools {

namespace fs = std::filesystem;

// True when `program` is on PATH.
bool have(const std::string& program);

std::string quoted(const fs::path& path);

// Runs `command` through the shell; returns its standard output (standard error too when
// `with_errors`) and puts the exit status in `status`.
std::string shell(const std::string& command, int& status, bool with_errors = true);

Bytes read_file(const fs::path& path);
void write_file(const fs::path& path, const Bytes& bytes);

// "key: value", "Key  : value" or "key=value" lines as a map; keys keep their case, blanks
// trimmed.
std::map<std::string, std::string> fields_of(const std::string& text, char separator = ':');

// The data read_sound takes from the file at `path`; its format in `format`.
Bytes read_with_velmora(const fs::path& path, SoundFormat& format);

// A test with a scratch directory of its own, removed afterwards.
class ScratchTest : public DocumentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path m_dir;
};

} // namespace tools
