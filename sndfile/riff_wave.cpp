#include "sndfile/riff_wave.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "sndfile/conversion.h"

#include "format_import.h"
#include "metadata_chunks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr UINT kTooLarge = 107;
constexpr UINT kCannotRead = 108;
constexpr UINT kOutOfMemory = 110;

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');
constexpr FOURCC kDisp = mmioFOURCC('D', 'I', 'S', 'P');

// The clipboard format numbers a DISP chunk is tagged with.
constexpr DWORD kDispText = 1;
constexpr DWORD kDispDib = 8;

// "fmt " bytes written for a PCM record: the record without cbSize.
constexpr WORD kPcmFormatBytes = 16;

std::int64_t chunk_end(const MMCKINFO& ck) { return ck.dwDataOffset + ck.cksize; }

// The bytes from the current position to the end of the stream. A chunk that says it is
// larger than that gets a block only as large as what is really there, so that a short
// or crafted image cannot make the reader allocate memory for bytes it does not have.
DWORD bytes_present(HMMIO stream, DWORD wanted)
{
    std::int64_t const left = mmioBytesLeft(stream);
    if (left <= 0)
        return 0;
    return static_cast<DWORD>(std::min<std::int64_t>(wanted, left));
}

// Finds the RIFF WAVE form at the stream's position. Only a stream that starts with its
// header is taken: one that does not is refused at once, without walking it.
bool enter_wave_form(HMMIO stream, MMCKINFO& riff)
{
    riff = MMCKINFO{};
    return mmioDescend(stream, &riff, nullptr, 0) == 0 && riff.ckid == FOURCC_RIFF && riff.fccType == kWave;
}

// A header of eight zero bytes is no chunk: it is what follows the last chunk of an image
// padded with zeros, or of a file cut off and filled with zeros. The walk ends there, so
// that a long run of zeros is not walked eight bytes at a time.
bool ends_the_chunks(const MMCKINFO& ck) { return ck.ckid == 0 && ck.cksize == 0; }


// Reads up to `capacity` bytes of the rest of the chunk into a zeroed text buffer; the
// last byte of the buffer always stays the terminating zero.
void read_text(HMMIO stream, char* buffer, int capacity, DWORD available)
{
    std::memset(buffer, 0, static_cast<std::size_t>(capacity));
    LONG const count = static_cast<LONG>(std::min<DWORD>(available, static_cast<DWORD>(capacity)));
    if (count > 0)
        mmioRead(stream, buffer, count);
    buffer[capacity - 1] = '\0';
}

// A packed DIB of `size` bytes from the stream, in a new zero-filled block, or 0.
HGLOBAL read_picture(HMMIO stream, DWORD size)
{
    DWORD const present = bytes_present(stream, size);
    if (present == 0)
        return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, present);
    void* bytes = block ? GlobalLock(block) : nullptr;
    if (!bytes) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    mmioRead(stream, bytes, static_cast<LONG>(present));
    GlobalUnlock(block);
    return block;
}

// Repairs a record so that the sample arithmetic has what it divides by, or says why it
// cannot be used.
const char* check_format(SoundFormat& f)
{
    if (f.nSamplesPerSec == 0)
        return "the format has no sampling rate";
    if (f.nBlockAlign == 0 && f.nAvgBytesPerSec == 0)
        return "the format has neither a block size nor a byte rate";
    if (f.nAvgBytesPerSec == 0)
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    if (IsPlainPcm(f)) {
        // PCM frames are nBlockAlign bytes apart but counted with nAvgBytesPerSec; both
        // must agree with the channels and bits, or counts would reach past the data.
        auto const frame_bytes = static_cast<WORD>((f.wBitsPerSample + 7) / 8 * f.nChannels);
        std::uint64_t const byte_rate = static_cast<std::uint64_t>(f.nSamplesPerSec) * frame_bytes;
        if (byte_rate > 0xFFFFFFFFull)
            return "the sampling rate is too high";
        f.nBlockAlign = frame_bytes;
        f.nAvgBytesPerSec = static_cast<DWORD>(byte_rate);
    }
    return nullptr;
}

// What a read takes of the samples and the picture: all of them, all of them but samples
// of a memory stream that are taken as they are (which stay where they are), or only
// their sizes and the picture's header.
enum class ReadDepth { whole, samples_in_place, headers };

class Reader {
public:
    Reader(HMMIO stream, ReadDepth depth)
        : m_stream(stream)
        , m_depth(depth)
    {
    }

    ReadResult run()
    {
        std::memset(Doc.Label, 0, sizeof Doc.Label);
        std::memset(Doc.Description, 0, sizeof Doc.Description);
        if (Doc.Picture) {
            GlobalFree(Doc.Picture);
            Doc.Picture = 0;
        }

        MMCKINFO riff{};
        if (!enter_wave_form(m_stream, riff))
            return fail(0, "no RIFF WAVE form", kCannotRead);

        MMCKINFO ck{};
        while (mmioDescend(m_stream, &ck, &riff, 0) == 0 && !ends_the_chunks(ck)) {
            if (chunk_end(ck) > chunk_end(riff))
                return fail(ck.dwDataOffset - 8, "a chunk ends beyond the RIFF chunk", kCannotRead);
            if (!take_chunk(ck))
                return std::move(m_result);
            if (mmioAscend(m_stream, &ck, 0) != 0)
                break;
            ck = MMCKINFO{};
        }

        if (!m_result.format)
            return fail(0, "no fmt chunk", kCannotRead);
        m_result.metadata.info_items = m_info.finish();
        if (!interpret_format())
            return fail(m_format_offset, "no memory for the converted samples", kOutOfMemory);
        auto* format = static_cast<SoundFormat*>(GlobalLock(m_result.format));
        const char* const problem = check_format(*format);
        SoundFormat const checked = *format;
        GlobalUnlock(m_result.format);
        if (problem)
            return fail(m_format_offset, problem, kCannotRead);
        m_result.format_record = checked;
        if (m_data_taken)
            m_result.dwDataSamples = BytesToSamples(checked, static_cast<LONG>(m_result.dwDataBytes));
        return std::move(m_result);
    }

    // Whether a non-empty "data" chunk was found (its bytes are in the result only when
    // the whole sound was read).
    bool data_taken() const { return m_data_taken; }
    DWORD picture_bytes() const { return m_picture_bytes; }
    const std::array<BYTE, kPictureHeaderBytes>& picture_header() const { return m_picture_header; }

private:
    bool take_chunk(const MMCKINFO& ck)
    {
        switch (ck.ckid) {
        case kFmt:
            return m_result.format ? true : take_format(ck);
        case kData:
            return m_data_taken || ck.cksize == 0 ? true : take_data(ck);
        case FOURCC_LIST:
            if (ck.fccType == kInfo) {
                take_description(ck);
                m_info.take_list(m_stream, ck);
            }
            return true;
        case kDisp:
            take_display(ck);
            return true;
        case kFact:
            return true;
        default:
            if (sndfile::is_kept_chunk(ck.ckid))
                sndfile::keep_chunk(m_stream, ck, m_result.metadata.chunks);
            return true;
        }
    }

    // Hands over the formats other programs write as plain PCM (see format_import.h).
    // False when the converted samples found no memory.
    bool interpret_format()
    {
        if (m_depth == ReadDepth::headers)
            return true; // a summary tells of the file's own record
        auto const outcome = sndfile::import_foreign_format(m_result.format, m_result.format_size, m_result.data,
                                                            m_result.dwDataBytes);
        m_result.converted = outcome == sndfile::ImportOutcome::converted;
        return outcome != sndfile::ImportOutcome::no_memory;
    }

    bool take_format(const MMCKINFO& ck)
    {
        m_format_offset = ck.dwDataOffset - 8;
        if (ck.cksize > 0xFFFF) {
            fail(m_format_offset, "the fmt chunk is larger than a format record can be", kCannotRead);
            return false;
        }
        auto const size = static_cast<WORD>(std::max<DWORD>(ck.cksize, sizeof(SoundFormat)));
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        void* bytes = block ? GlobalLock(block) : nullptr;
        if (!bytes) {
            if (block)
                GlobalFree(block);
            fail(m_format_offset, "no memory for the format record", kOutOfMemory);
            return false;
        }
        LONG const got = mmioRead(m_stream, bytes, static_cast<LONG>(ck.cksize));
        GlobalUnlock(block);
        m_result.format = block;
        m_result.format_size = size;
        if (got != static_cast<LONG>(ck.cksize)) {
            fail(m_format_offset, "the fmt chunk is cut short", kCannotRead);
            return false;
        }
        return true;
    }

    bool take_data(const MMCKINFO& ck)
    {
        DWORD const size = bytes_present(m_stream, ck.cksize);
        if (size == 0)
            return true;
        // A sound is one block of at most 2 GiB - 1 bytes: more is refused before anything
        // is allocated or read.
        if (size > kMaxGlobalBlockBytes) {
            fail(ck.dwDataOffset - 8, "the data chunk is larger than a sound can be", kTooLarge);
            return false;
        }
        m_data_taken = true;
        m_result.dwDataBytes = size;
        if (m_depth == ReadDepth::headers)
            return true;
        if (m_depth == ReadDepth::samples_in_place && samples_stay_in_place()) {
            m_result.data_in_place = true;
            m_result.data_offset = static_cast<DWORD>(ck.dwDataOffset);
            return true;
        }
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, size);
        void* bytes = block ? GlobalLock(block) : nullptr;
        if (!bytes) {
            if (block)
                GlobalFree(block);
            fail(ck.dwDataOffset - 8, "no memory for the sample data", kOutOfMemory);
            return false;
        }
        mmioRead(m_stream, bytes, static_cast<LONG>(size));
        GlobalUnlock(block);
        m_result.data = block;
        return true;
    }

    // The samples of a memory stream stay in its block when the format record read so far
    // is one whose samples are taken as they are: nothing then converts or replaces them.
    bool samples_stay_in_place() const
    {
        if (!m_result.format || !mmioGetMemoryBlock(m_stream))
            return false;
        auto const* record = static_cast<const BYTE*>(GlobalLock(m_result.format));
        bool const as_it_is = record && sndfile::is_taken_as_it_is(record, m_result.format_size);
        GlobalUnlock(m_result.format);
        return as_it_is;
    }

    // The description is the data of the list's first sub-chunk, whatever its id.
    void take_description(const MMCKINFO& ck)
    {
        constexpr DWORD kListOverhead = 12; // the type and the sub-chunk header
        std::memset(Doc.Description, 0, sizeof Doc.Description);
        if (ck.cksize <= kListOverhead)
            return;
        if (mmioSeekTo(m_stream, ck.dwDataOffset + kListOverhead) < 0)
            return;
        read_text(m_stream, Doc.Description, kDescriptionBytes, ck.cksize - kListOverhead);
    }

    void take_display(const MMCKINFO& ck)
    {
        if (ck.cksize <= 4)
            return;
        BYTE type_bytes[4];
        if (mmioRead(m_stream, type_bytes, 4) != 4)
            return;
        DWORD const type = type_bytes[0] | (type_bytes[1] << 8) | (type_bytes[2] << 16) |
            (static_cast<DWORD>(type_bytes[3]) << 24);
        if (type == kDispText) {
            read_text(m_stream, Doc.Label, kLabelBytes, ck.cksize - 4);
        } else if (type == kDispDib && !m_picture_taken) {
            m_picture_taken = true;
            if (m_depth == ReadDepth::headers) {
                m_picture_bytes = bytes_present(m_stream, ck.cksize - 4);
                auto const n = std::min<DWORD>(m_picture_bytes, kPictureHeaderBytes);
                mmioRead(m_stream, m_picture_header.data(), static_cast<LONG>(n));
                return;
            }
            // A picture that cannot be had in memory leaves the sound without one.
            Doc.Picture = read_picture(m_stream, ck.cksize - 4);
        }
    }

    ReadResult fail(std::int64_t offset, const char* why, UINT message)
    {
        if (m_result.data) {
            GlobalFree(m_result.data);
            m_result.data = 0;
        }
        m_data_taken = false;
        m_result.data_in_place = false;
        m_result.data_offset = 0;
        m_result.dwDataBytes = 0;
        m_result.dwDataSamples = 0;
        m_result.error_offset = static_cast<DWORD>(std::min<std::int64_t>(offset, UINT32_MAX));
        m_result.error = why;
        ShowMessage(message, MB_ICONEXCLAMATION);
        return std::move(m_result);
    }

    HMMIO m_stream;
    ReadDepth m_depth;
    ReadResult m_result;
    DWORD m_format_offset = 0;
    bool m_data_taken = false;
    bool m_picture_taken = false;
    DWORD m_picture_bytes = 0;
    std::array<BYTE, kPictureHeaderBytes> m_picture_header{};
    sndfile::InfoItems m_info;
};

bool write_all(HMMIO stream, const void* bytes, DWORD count)
{
    if (count == 0)
        return true;
    return mmioWrite(stream, bytes, static_cast<LONG>(count)) == static_cast<LONG>(count);
}

bool write_dword(HMMIO stream, DWORD value)
{
    BYTE const bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    return write_all(stream, bytes, 4);
}

bool write_chunk(HMMIO stream, FOURCC id, const void* bytes, DWORD count)
{
    MMCKINFO ck{};
    ck.ckid = id;
    return mmioCreateChunk(stream, &ck, 0) == 0 && write_all(stream, bytes, count) && mmioAscend(stream, &ck, 0) == 0;
}

bool write_display(HMMIO stream, DWORD type, const void* bytes, DWORD count)
{
    MMCKINFO ck{};
    ck.ckid = kDisp;
    return mmioCreateChunk(stream, &ck, 0) == 0 && write_dword(stream, type) && write_all(stream, bytes, count) &&
        mmioAscend(stream, &ck, 0) == 0;
}

bool write_description(HMMIO stream, const std::vector<BYTE>& kept_items)
{
    MMCKINFO list{};
    list.fccType = kInfo;
    MMCKINFO subject{};
    subject.ckid = mmioStringToFOURCC("ISBJ", 0);
    auto const length = static_cast<DWORD>(strnlen(Doc.Description, kDescriptionBytes - 1));
    return mmioCreateChunk(stream, &list, MMIO_CREATELIST) == 0 && mmioCreateChunk(stream, &subject, 0) == 0 &&
        write_all(stream, Doc.Description, length) && write_all(stream, "", 1) &&
        mmioAscend(stream, &subject, 0) == 0 && sndfile::write_kept(stream, kept_items) &&
        mmioAscend(stream, &list, 0) == 0;
}

bool write_picture(HMMIO stream)
{
    if (!Shell().has_document_picture_bitmap())
        return true;
    HGLOBAL picture = Doc.Picture;
    bool const is_default = picture == 0;
    if (is_default)
        picture = Shell().default_picture_dib();
    if (!picture)
        return true;
    const void* bytes = GlobalLock(picture);
    bool const ok = bytes && write_display(stream, kDispDib, bytes, GlobalSize(picture));
    GlobalUnlock(picture);
    if (is_default)
        GlobalFree(picture);
    return ok;
}

} // namespace

ReadResult read_sound(HMMIO stream) { return Reader{stream, ReadDepth::whole}.run(); }

ReadResult read_sound_in_place(HMMIO stream) { return Reader{stream, ReadDepth::samples_in_place}.run(); }

SoundSummary read_sound_summary(HMMIO stream)
{
    Reader reader{stream, ReadDepth::headers};
    ReadResult result = reader.run();
    SoundSummary summary;
    summary.has_data = reader.data_taken();
    summary.format = result.format_record;
    summary.dwDataBytes = result.dwDataBytes;
    summary.dwDataSamples = result.dwDataSamples;
    summary.picture_bytes = reader.picture_bytes();
    summary.picture_header = reader.picture_header();
    summary.error_offset = result.error_offset;
    summary.error = std::move(result.error);
    if (result.format)
        GlobalFree(result.format);
    return summary;
}

int write_sound(HMMIO stream, const SoundFormat& format, WORD format_size, const SampleSpan& data,
                const KeptMetadata* metadata)
{
    static const KeptMetadata kNone;
    const KeptMetadata& kept = metadata ? *metadata : kNone;
    ConvertedSound stored{format, 0, data.bytes, data.byte_count, false};
    if (SaveConversionState.requested && !convert_for_save(format, data.bytes, data.byte_count, data.samples, stored))
        return 0;

    auto const finish = [&](int result) {
        if (stored.buffer)
            GlobalFree(stored.buffer);
        return result;
    };

    MMCKINFO riff{};
    riff.fccType = kWave;
    if (mmioCreateChunk(stream, &riff, MMIO_CREATERIFF) != 0)
        return finish(0);

    // A converted record is written as its 18 bytes; a sound in its own encoding keeps the
    // record it came with, extra bytes and all.
    bool const is_pcm = stored.format.wFormatTag == TAG_PCM;
    const void* record = stored.converted ? static_cast<const void*>(&stored.format) : &format;
    DWORD record_bytes = sizeof(SoundFormat);
    if (is_pcm)
        record_bytes = kPcmFormatBytes;
    else if (!stored.converted && format_size > sizeof(SoundFormat))
        record_bytes = format_size;
    if (!write_chunk(stream, kFmt, record, record_bytes))
        return finish(0);

    if (!is_pcm) {
        DWORD const samples = data.samples < 0 ? 0 : static_cast<DWORD>(data.samples);
        BYTE fact[4] = {static_cast<BYTE>(samples), static_cast<BYTE>(samples >> 8), static_cast<BYTE>(samples >> 16),
                        static_cast<BYTE>(samples >> 24)};
        if (!write_chunk(stream, kFact, fact, sizeof fact))
            return finish(0);
    }

    if (!write_chunk(stream, kData, stored.bytes, stored.byte_count))
        return finish(0);

    if ((Doc.Description[0] != '\0' || !kept.info_items.empty()) && !write_description(stream, kept.info_items))
        return finish(0);

    if (Doc.Label[0] != '\0') {
        auto const length = static_cast<DWORD>(strnlen(Doc.Label, kLabelBytes - 1));
        MMCKINFO ck{};
        ck.ckid = kDisp;
        if (mmioCreateChunk(stream, &ck, 0) != 0 || !write_dword(stream, kDispText) ||
            !write_all(stream, Doc.Label, length) || !write_all(stream, "", 1) || mmioAscend(stream, &ck, 0) != 0)
            return finish(0);
    }

    if (!write_picture(stream) || !sndfile::write_kept(stream, kept.chunks))
        return finish(0);

    if (mmioAscend(stream, &riff, 0) != 0)
        return finish(0);
    return finish(1);
}

HGLOBAL read_sound_picture(const char* path)
{
    HMMIO stream = mmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
    if (!stream)
        return 0;
    HGLOBAL picture = 0;
    MMCKINFO riff{};
    if (enter_wave_form(stream, riff)) {
        MMCKINFO ck{};
        while (!picture && mmioDescend(stream, &ck, &riff, 0) == 0 && !ends_the_chunks(ck)) {
            if (chunk_end(ck) > chunk_end(riff))
                break;
            if (ck.ckid == kDisp && ck.cksize > 4) {
                BYTE type[4];
                if (mmioRead(stream, type, 4) == 4 && type[0] == kDispDib && type[1] == 0 && type[2] == 0 &&
                    type[3] == 0) {
                    picture = read_picture(stream, ck.cksize - 4);
                    break;
                }
            }
            if (mmioAscend(stream, &ck, 0) != 0)
                break;
            ck = MMCKINFO{};
        }
    }
    mmioClose(stream, 0);
    return picture;
}
