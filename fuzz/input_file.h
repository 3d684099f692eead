#pragma once
// The input of a fuzz target that reads files: written to a scratch file in a folder of
// the target's own under the temporary directory ($TMPDIR, else /tmp). The file goes
// again after each input and the folder when the target ends, so a run leaves nothing
// behind.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzInputFile {
public:
    // `name` is the scratch file's name in the folder (its extension may matter).
    explicit FuzzInputFile(const char* name)
    {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            fail("cannot make the scratch folder");
        m_dir = pattern;
        m_path = m_dir + "/" + name;
    }
    ~FuzzInputFile()
    {
        std::remove(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Writes the input; its path.
    const std::string& write(const std::uint8_t* data, std::size_t size)
    {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!file)
            fail("cannot write the scratch file");
        bool const written = size == 0 || std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) != 0 || !written)
            fail("cannot write the scratch file");
        return m_path;
    }

    void remove() { std::remove(m_path.c_str()); }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "fuzz target: %s\n", what);
        std::abort();
    }

    std::string m_dir;
    std::string m_path;
};
