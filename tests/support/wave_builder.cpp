/*
 * Builds and reads the byte-level data of the tests. The put and get helpers fix the little-endian
 * order, the sample and format builders rest on them, and chunk() and riff() wrap the results into
 * images that chunks_of() can take apart again. The block and MemoryImage helpers carry such bytes
 * into global memory and mmio streams. The last functions put the shared document and shell state
 * into a known condition, load a sound into it and read back its data and messages.
 */
#include "wave_builder.h"

#include <cstring>

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t get16(const Bytes& in, std::size_t offset)
{
    // at() throws when the offset runs past the end, so a short buffer fails the test instead of
    // reading stray memory. The bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(in.at(offset) | (in.at(offset + 1) << 8));
}

std::uint32_t get32(const Bytes& in, std::size_t offset)
{
    return get16(in, offset) | (static_cast<std::uint32_t>(get16(in, offset + 2)) << 16);
}

Bytes chunk(std::string_view id, const Bytes& data, std::int64_t size)
{
    Bytes out(id.begin(), id.end());
    // Short ids are padded with spaces, so "fmt" becomes "fmt ", and longer ones are cut to four
    // characters.
    out.resize(4, ' ');
    // A given size is written as it is, even when it disagrees with the data, which lets a test
    // build a malformed chunk. The pad byte below still follows the real length: three data bytes
    // make 8 + 3 + 1 = 12 bytes.
    put32(out, static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(data.size()) : size));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

Bytes riff(std::string_view type, const Bytes& body, std::int64_t size)
{
    Bytes data(type.begin(), type.end());
    data.insert(data.end(), body.begin(), body.end());
    return chunk("RIFF", data, size < 0 ? static_cast<std::int64_t>(data.size()) : size);
}

Bytes fmt_data(const SoundFormat& format, bool with_cb_size)
{
    Bytes out;
    put16(out, format.wFormatTag);
    put16(out, format.nChannels);
    put32(out, format.nSamplesPerSec);
    put32(out, format.nAvgBytesPerSec);
    put16(out, format.nBlockAlign);
    put16(out, format.wBitsPerSample);
    if (with_cb_size)
        put16(out, format.cbSize);
    return out;
}

Bytes text_bytes(std::string_view text, bool with_zero)
{
    Bytes out(text.begin(), text.end());
    if (with_zero)
        out.push_back(0);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

SoundFormat pcm_format(int channels, int bits, std::uint32_t rate) { return wave_format(TAG_PCM, channels, bits, rate); }

SoundFormat wave_format(std::uint16_t tag, int channels, int bits, std::uint32_t rate)
{
    SoundFormat f;
    f.wFormatTag = tag;
    f.nChannels = static_cast<WORD>(channels);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nSamplesPerSec = rate;
    // Bits are rounded up to whole bytes for each channel: 12-bit stereo gives (12 + 7) / 8 * 2 =
    // 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    f.nBlockAlign = static_cast<WORD>((bits + 7) / 8 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

Bytes pcm8(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes pcm16(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        put16(out, static_cast<std::uint16_t>(v));
    return out;
}

Bytes float32(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        std::uint32_t bits;
        // Copies the bit pattern rather than converting the value: 1.0f is 3F800000 and is stored
        // as 00 00 80 3F.
        std::memcpy(&bits, &v, sizeof bits);
        put32(out, bits);
    }
    return out;
}

Bytes float64(std::initializer_list<double> values)
{
    Bytes out;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // The low half goes first, which makes the eight bytes little-endian as a whole.
        put32(out, static_cast<std::uint32_t>(bits));
        put32(out, static_cast<std::uint32_t>(bits >> 32));
    }
    return out;
}

std::optional<std::vector<Chunk>> chunks_of(const Bytes& image)
{
    if (image.size() < 12 || std::string(image.begin(), image.begin() + 4) != "RIFF" ||
        std::string(image.begin() + 8, image.begin() + 12) != "WAVE" || get32(image, 4) + 8 != image.size())
        return std::nullopt;
    std::vector<Chunk> chunks;
    std::size_t at = 12;
    while (at < image.size()) {
        if (at + 8 > image.size())
            return std::nullopt;
        std::uint32_t const size = get32(image, at + 4);
        // The pad byte counts towards the end but not the size: a chunk at 12 with size 3 ends at
        // 12 + 8 + 3 + 1 = 24. An odd chunk at the end of the image without its pad byte is
        // therefore refused.
        std::size_t const end = at + 8 + size + (size & 1);
        if (end > image.size())
            return std::nullopt;
        chunks.push_back(Chunk{std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                                           image.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                               Bytes(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                     image.begin() + static_cast<std::ptrdiff_t>(at + 8 + size))});
        at = end;
    }
    return chunks;
}

const Chunk* find_chunk(const std::vector<Chunk>& chunks, std::string_view id)
{
    for (const auto& c : chunks) {
        if (c.id == id)
            return &c;
    }
    // A found pointer refers into the caller's vector and is valid only while that vector lives
    // and is not changed.
    return nullptr;
}

std::vector<std::string> ids_of(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> ids;
    for (const auto& c : chunks)
        ids.push_back(c.id);
    return ids;
}

HGLOBAL block_of(const Bytes& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    else
        GlobalLock(block);
    GlobalUnlock(block);
    return block;
}

Bytes bytes_of(HGLOBAL block, std::size_t count)
{
    auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
    // The caller must keep count within the block, as nothing here compares it with the block's
    // size.
    Bytes out(data, data + count);
    GlobalUnlock(block);
    return out;
}

Bytes bytes_of(HGLOBAL block) { return bytes_of(block, GlobalSize(block)); }

MemoryImage::MemoryImage(const Bytes& bytes)
    : block(block_of(bytes))
    , stream(mmioOpenMemory(block, 0xFFFFFFFF, 0, MMIO_READ))
{
}

MemoryImage::MemoryImage()
    : block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096))
    , stream(mmioOpenMemory(block, 0, 4096, MMIO_READWRITE))
{
}

MemoryImage::~MemoryImage()
{
    if (stream) {
        // The handle is fetched while the stream is still open, because a stream that grew may no
        // longer use the block it was opened with; the block it ends with is the one freed.
        HGLOBAL final_block = mmioGetMemoryBlock(stream);
        mmioClose(stream, 0);
        block = final_block;
    }
    GlobalFree(block);
}

Bytes MemoryImage::contents()
{
    // Moves by zero from the current position, which just reports it. The result runs from the
    // start to that position, so seeking back first would shorten it.
    LONG const end = mmioSeek(stream, 0, 1);
    return bytes_of(mmioGetMemoryBlock(stream), static_cast<std::size_t>(end));
}

void reset_document()
{
    platform::test::FailAllocations(0);
    InstallShellHooks(nullptr);
    FreeSound();
    if (Doc.Picture)
        GlobalFree(Doc.Picture);
    // Assigning a new document overwrites the Picture handle, so the block has to be freed before
    // this.
    Doc = SoundDocument{};
    SaveConversionState = SaveConversion{};
    Shell().messages.clear();
}

void load_document(const SoundFormat& format, const Bytes& data)
{
    FreeSound();
    // A failed assertion returns from this function alone: the caller carries on, with no sample
    // data adopted.
    ASSERT_TRUE(SetDocumentFormat(&format, sizeof format));
    HGLOBAL block = block_of(data);
    AdoptSampleData(block, BytesToSamples(format, static_cast<LONG>(data.size())), static_cast<DWORD>(data.size()));
}

Bytes document_bytes()
{
    if (!Doc.Sdata)
        return {};
    return Bytes(Doc.Sdata.bytes, Doc.Sdata.bytes + Doc.SdataBytes);
}

std::vector<std::string> shown_texts()
{
    std::vector<std::string> texts;
    for (const auto& message : Shell().messages)
        texts.push_back(message.text);
    return texts;
}
