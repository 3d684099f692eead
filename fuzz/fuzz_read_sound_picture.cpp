// Takes the picture out of the input as a sound file on disk. Every block is freed
// again, and a leaked one stops the run.

#include "core/shell_hooks.h"
#include "platform/memory.h"
#include "sndfile/riff_wave.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class QuietShell final : public ShellHooks {
public:
    int message_box(UINT, std::string_view, UINT) override { return IDOK; }
};

QuietShell g_quiet;

// One scratch file per fuzzing process, removed again after each input.
const std::string& scratch_path()
{
    static const std::string path = "/tmp/velmora-fuzz-picture-" + std::to_string(::getpid()) + ".wav";
    return path;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_read_sound_picture: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    InstallShellHooks(&g_quiet);
    std::FILE* file = std::fopen(scratch_path().c_str(), "wb");
    if (!file)
        fault("cannot write the scratch file");
    bool const written = size == 0 || std::fwrite(input, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        fault("cannot write the scratch file");

    std::size_t const live_before = platform::test::LiveBlockCount();
    HGLOBAL picture = read_sound_picture(scratch_path().c_str());
    if (picture) {
        if (GlobalSize(picture) == 0 || !GlobalLock(picture))
            fault("an empty or dead picture block");
        GlobalUnlock(picture);
        GlobalFree(picture);
    }
    std::remove(scratch_path().c_str());
    if (platform::test::LiveBlockCount() != live_before)
        fault("a memory block was leaked");
    return 0;
}
