// Reads the input as a RIFF WAVE image from memory; a sound it yields is taken into the
// document as a file open does, then written back plainly (with the metadata chunks it
// kept, which must read back the same) and through every save conversion. Every block is freed again, and a leaked one stops the run.

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sndfile/conversion.h"
#include "sndfile/riff_wave.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Messages are counted in nobody's sink, so that nothing prints or piles up per input.
class QuietShell final : public ShellHooks {
public:
    int message_box(UINT, std::string_view, UINT) override { return IDOK; }
};

QuietShell g_quiet;

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_read_sound: %s\n", what);
    std::abort();
}

// Writes the document through the conversion state in force into a growing memory
// stream; returns the image's block (the caller frees it) and its length.
HGLOBAL write_document(LONG& length)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4096);
    if (!block)
        fault("no block for the image");
    HMMIO stream = mmioOpenMemory(block, 0, 4096, MMIO_READWRITE);
    if (!stream)
        fault("no memory stream");
    SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
    int const written = write_sound(stream, *Doc.Sformat, Doc.Sformatsize, data, &Doc.Metadata);
    length = written ? mmioSeek(stream, 0, 1) : -1;
    block = mmioGetMemoryBlock(stream);
    mmioClose(stream, 0);
    return block;
}

// An image the writer made must read back with the data it was written with.
void check_reads_back(HGLOBAL image, LONG length, const BYTE* bytes, DWORD byte_count)
{
    HMMIO stream = mmioOpenMemory(image, static_cast<DWORD>(length), 0, MMIO_READ);
    if (!stream)
        fault("no memory stream over the written image");
    ReadResult again = read_sound(stream);
    mmioClose(stream, 0);
    if (byte_count > 0) {
        if (!again.data)
            fault("a written image does not read back");
        if (again.dwDataBytes != byte_count)
            fault("a written image reads back with another number of data bytes");
        const void* read = GlobalLock(again.data);
        bool const same = std::memcmp(read, bytes, byte_count) == 0;
        GlobalUnlock(again.data);
        if (!same)
            fault("a written image reads back with other data bytes");
    }
    if (again.metadata.info_items != Doc.Metadata.info_items || again.metadata.chunks != Doc.Metadata.chunks)
        fault("a written image reads back with other metadata chunks");
    if (again.data)
        GlobalFree(again.data);
    if (again.format)
        GlobalFree(again.format);
}

// The same input read in place must give what the read into a block gave: the samples
// where it says they lie, the same counts, record and error.
void check_read_in_place(HGLOBAL source, std::size_t size, const ReadResult& copied)
{
    HMMIO stream = mmioOpenMemory(source, static_cast<DWORD>(size), 0, MMIO_READ);
    if (!stream)
        fault("no memory stream over the input");
    ReadResult in_place = read_sound_in_place(stream);
    mmioClose(stream, 0);
    if (in_place.dwDataBytes != copied.dwDataBytes || in_place.dwDataSamples != copied.dwDataSamples ||
        !(in_place.format_record == copied.format_record) || in_place.error != copied.error)
        fault("a read in place differs from the read into a block");
    if (in_place.data_in_place) {
        if (in_place.data || !copied.data || std::size_t{in_place.data_offset} + in_place.dwDataBytes > size)
            fault("samples read in place lie outside the input");
        auto const* input = static_cast<const BYTE*>(GlobalLock(source));
        const void* read = GlobalLock(copied.data);
        bool const same = std::memcmp(input + in_place.data_offset, read, copied.dwDataBytes) == 0;
        GlobalUnlock(copied.data);
        GlobalUnlock(source);
        if (!same)
            fault("samples read in place differ from the samples read into a block");
    } else if ((in_place.data != 0) != (copied.data != 0)) {
        fault("a read in place differs from the read into a block");
    }
    if (in_place.data)
        GlobalFree(in_place.data);
    if (in_place.format)
        GlobalFree(in_place.format);
}

void empty_document()
{
    FreeSound();
    if (Doc.Picture) {
        GlobalFree(Doc.Picture);
        Doc.Picture = 0;
    }
    Doc.Label[0] = '\0';
    Doc.Description[0] = '\0';
    SaveConversionState = SaveConversion{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size > 1u << 20)
        return 0;
    InstallShellHooks(&g_quiet);
    std::size_t const live_before = platform::test::LiveBlockCount();

    HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
    if (!source)
        fault("no block for the input");
    if (size > 0)
        std::memcpy(GlobalLock(source), input, size);
    GlobalUnlock(source);
    HMMIO stream = mmioOpenMemory(source, static_cast<DWORD>(size), 0, MMIO_READ);
    if (!stream)
        fault("no memory stream over the input");
    ReadResult result = read_sound(stream);
    mmioClose(stream, 0);
    check_read_in_place(source, size, result);
    GlobalFree(source);

    // Taken into the document as a file open takes it; the format block is the
    // document's also after a failed read.
    if (result.format)
        AdoptFormat(result.format, result.format_size);
    if (result.data) {
        if (!Doc.Sformat)
            fault("a sound without a format record");
        AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
        Doc.Metadata = std::move(result.metadata);

        LONG length = 0;
        HGLOBAL image = write_document(length);
        if (length < 0)
            fault("a plain write failed");
        check_reads_back(image, length, Doc.Sdata.bytes, Doc.SdataBytes);
        GlobalFree(image);

        for (int target : {COMP_PCM8, COMP_VTPCM_LOW, COMP_VTPCM_MEDIUM, COMP_VTPCM_HIGH, COMP_ADPCM}) {
            SaveConversionState = SaveConversion{true, target};
            image = write_document(length);
            GlobalFree(image);
        }
    }
    empty_document();

    if (platform::test::LiveBlockCount() != live_before)
        fault("a memory block was leaked");
    return 0;
}
