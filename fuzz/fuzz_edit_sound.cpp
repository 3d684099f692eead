// Loads arbitrary bytes as a sound, then runs every edit, effect and paste on it, each
// followed by Undo twice, so that no header can push an operation outside the sample
// block. A fixed second sound at another rate, width and channel count is pasted into it,
// and it into that one, through the clipboard source.

#include "core/document.h"
#include "core/shell_hooks.h"
#include "edit/edit_commands.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/paste_source.h"
#include "edit/undo.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sndfile/riff_wave.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Quiet final : public ShellHooks {
public:
    int message_box(UINT, std::string_view, UINT) override { return 1; }
};

// The clipboard holds one wave image.
class Clipboard final : public PasteSource {
public:
    HGLOBAL block = 0;
    bool open_clipboard() override { return true; }
    HGLOBAL clipboard_wave() override { return block; }
    void close_clipboard() override { }
    std::optional<std::string> choose_file(const OpenFileRequest&) override { return std::nullopt; }
};

HGLOBAL block_of(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(size));
    if (block && size)
        std::memcpy(GlobalLock(block), data, size), GlobalUnlock(block);
    return block;
}

// A 40-frame 16-bit stereo sound at 22050 Hz.
std::vector<std::uint8_t> other_sound()
{
    std::vector<std::uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                       1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a',
                                       160, 0, 0, 0};
    for (int i = 0; i < 160; ++i)
        image.push_back(static_cast<std::uint8_t>(i * 37));
    image[4] = static_cast<std::uint8_t>(image.size() - 8);
    return image;
}

// Loads `image` as the document; false when it yields no sound the edits can work on.
bool load(const std::uint8_t* data, std::size_t size)
{
    FreeSound();
    HGLOBAL block = block_of(data, size);
    HMMIO stream = block ? mmioOpenMemory(block, 0xFFFFFFFF, 0, MMIO_READ) : 0;
    ReadResult result = stream ? read_sound(stream) : ReadResult{};
    if (stream)
        mmioClose(stream, 0);
    if (block)
        GlobalFree(block);
    if (result.format)
        AdoptFormat(result.format, result.format_size);
    if (!result.data)
        return false;
    AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
    // Resource bound for the fuzzer itself: pastes convert between rates, and a rate of a
    // few Hz against thousands asks for gigabytes, which the program may legitimately try.
    return Doc.Sformat && Doc.Sformat->nSamplesPerSec >= 1000 && Doc.Sformat->nSamplesPerSec <= 192000;
}

void select(std::uint32_t seed)
{
    LONG const n = Doc.Snvalid;
    Doc.EDpos = n ? static_cast<LONG>(seed % static_cast<std::uint32_t>(n + 1)) : 0;
    Doc.EDSamples = static_cast<LONG>((seed >> 8) % static_cast<std::uint32_t>(n - Doc.EDpos + 1));
}

void with_undo(void (*operation)())
{
    operation();
    UndoCommand();
    UndoCommand();
}

void release()
{
    FreeUndo();
    FreeSound();
    if (Doc.Picture)
        GlobalFree(Doc.Picture);
    Doc = SoundDocument{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Quiet quiet;
    InstallShellHooks(&quiet);
    static Clipboard clipboard;
    InstallPasteSource(&clipboard);

    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size && i < 64; ++i)
        seed = (seed ^ data[i]) * 16777619u;

    static void (*const operations[])() = {
        do_delete, do_mute, do_normalize, [] { do_volume(1); }, [] { do_volume(0); }, do_speedfast,
        do_speedslow, do_reverse, do_echo, [] { do_fade(1); }, [] { do_fade(0); },
    };
    std::vector<std::uint8_t> const other = other_sound();
    if (load(data, size)) {
        EchoDelayMs = static_cast<LONG>(seed % 2000) - 100;
        EchoVolume = static_cast<std::int16_t>(seed % 101);
        int round = 0;
        for (auto operation : operations) {
            select(seed + static_cast<std::uint32_t>(round++) * 7919u);
            with_undo(operation);
        }
        clipboard.block = block_of(other.data(), other.size());
        for (int command : {IDM_PASTE, IDM_PASTEMIX}) {
            select(seed * 31u + static_cast<std::uint32_t>(command));
            do_paste(command);
            UndoCommand();
            UndoCommand();
        }
        GlobalFree(clipboard.block);
        clipboard.block = 0;
    }
    release();

    // The input pasted into a sound of another format.
    if (load(other.data(), other.size())) {
        clipboard.block = block_of(data, size);
        for (int command : {IDM_PASTE, IDM_PASTEMIX}) {
            select(seed + static_cast<std::uint32_t>(command));
            do_paste(command);
            UndoCommand();
            UndoCommand();
        }
        if (clipboard.block)
            GlobalFree(clipboard.block);
        clipboard.block = 0;
    }
    release();
    return 0;
}
