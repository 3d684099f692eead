// Takes the picture out of the input as a sound file on disk. Every block is freed
// again, and a leaked one stops the run.

#include "core/shell_hooks.h"
#include "platform/memory.h"
#include "sndfile/riff_wave.h"

#include "input_file.h"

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

FuzzInputFile g_input("input.wav");

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_read_sound_picture: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    InstallShellHooks(&g_quiet);
    const std::string& path = g_input.write(input, size);

    std::size_t const live_before = platform::test::LiveBlockCount();
    HGLOBAL picture = read_sound_picture(path.c_str());
    if (picture) {
        if (GlobalSize(picture) == 0 || !GlobalLock(picture))
            fault("an empty or dead picture block");
        GlobalUnlock(picture);
        GlobalFree(picture);
    }
    g_input.remove();
    if (platform::test::LiveBlockCount() != live_before)
        fault("a memory block was leaked");
    return 0;
}
