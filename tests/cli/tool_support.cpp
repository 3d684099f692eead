/*
 * Runs other programs through the shell, moves whole files in and out of memory and turns printed
 * lines into a map. A test writes a file into the scratch directory its fixture made, passes the
 * quoted path to a command, then checks the status and reads the result back. The directory exists
 * only between the fixture's SetUp and TearDown.
 */
#include "tool_support.h"

#include "sndfile/riff_wave.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tools {

bool have(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep blanks and `$` from the shell; the path itself must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string shell(const std::string& command, int& status, bool with_errors)
{
    std::string const line = command + (with_errors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = ::popen(line.c_str(), "r");
    std::string out;
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    // Reading to the end before pclose keeps the program from blocking on a full pipe.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    int const raw = ::pclose(pipe);
    // A program ended by a signal gives -1, as a failed popen does.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

std::map<std::string, std::string> fields_of(const std::string& text, char separator)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto const at = line.find(separator);
        if (at == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        // Only the first separator splits the line, and emplace keeps the first value of a
        // repeated key.
        fields.emplace(trim(line.substr(0, at)), trim(line.substr(at + 1)));
    }
    return fields;
}

Bytes read_with_velmora(const fs::path& path, SoundFormat& format)
{
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ | MMIO_ALLOCBUF);
    EXPECT_NE(stream, 0) << path;
    if (!stream)
        return {};
    ReadResult result = read_sound(stream);
    mmioClose(stream, 0);
    Bytes data;
    if (result.data) {
        data = bytes_of(result.data, result.dwDataBytes);
        GlobalFree(result.data);
    }
    if (result.format) {
        // The bytes are copied out because both blocks are freed here; without a format block the
        // caller's `format` stays as it was.
        std::memcpy(&format, GlobalLock(result.format), sizeof format);
        GlobalUnlock(result.format);
        GlobalFree(result.format);
    }
    return data;
}

void ScratchTest::SetUp()
{
    DocumentTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "velmora-tool-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in `pattern`. On failure m_dir stays empty, and
    // TearDown then removes nothing.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
}

void ScratchTest::TearDown()
{
    if (!m_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    DocumentTest::TearDown();
}

} // namespace tools
