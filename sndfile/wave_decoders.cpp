/*
 * Turns the data of VTPCM and ADPCM sounds into 8-bit samples, piece by piece, through one factory
 * registered for each format tag. A caller asks decode() for samples; it refills a staging buffer
 * through the virtual next_block() and copies out as much as fits. The format-specific classes
 * only track their place in the input and expand one block per call. They keep a bare pointer to
 * the input, which must outlive the decoder.
 */
#include "sndfile/wave_decoders.h"

#include "core/sound_format.h"
#include "platform/wave_codec.h"
#include "sndfile/adpcm.h"
#include "sndfile/vtpcm.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// Decodes block by block into a small staging area, handing out samples as asked.
class BlockDecoder : public WaveDecoder {
public:
    std::size_t decode(BYTE* out, std::size_t capacity) override
    {
        std::size_t written = 0;
        while (written < capacity) {
            // Refill only once the staged samples are used up: what did not fit in this call stays
            // for the next one.
            if (m_staged_at == m_staged.size()) {
                m_staged.clear();
                m_staged_at = 0;
                // A block that yields no samples ends the stream just like a false return, so a
                // result below capacity means the end.
                if (!next_block(m_staged) || m_staged.empty())
                    break;
            }
            std::size_t const n = std::min(capacity - written, m_staged.size() - m_staged_at);
            std::copy_n(m_staged.begin() + static_cast<std::ptrdiff_t>(m_staged_at), n, out + written);
            m_staged_at += n;
            written += n;
        }
        return written;
    }

protected:
    // Appends the next block's samples; false at the end.
    virtual bool next_block(std::vector<BYTE>& samples) = 0;

private:
    std::vector<BYTE> m_staged;
    std::size_t m_staged_at = 0;
};

class VtpcmDecoder final : public BlockDecoder {
public:
    VtpcmDecoder(const BYTE* data, DWORD bytes, int rate_code)
        : m_data(data)
        , m_bytes(bytes)
        , m_rate_code(rate_code)
        , m_block_bytes(static_cast<DWORD>(vtpcm_block_bytes(rate_code)))
        , m_total(static_cast<std::size_t>(vtpcm_decoded_samples(static_cast<LONG>(std::min<DWORD>(bytes, 0x7FFFFFFF)), rate_code)))
    {
    }

    std::size_t total_samples() const override { return m_total; }

protected:
    bool next_block(std::vector<BYTE>& samples) override
    {
        // Only whole blocks are decoded: with 10-byte blocks, 95 bytes give 9 blocks of 19 samples
        // and the last 5 bytes are dropped.
        if (m_block_bytes == 0 || m_produced >= m_total || m_offset + m_block_bytes > m_bytes)
            return false;
        std::array<BYTE, kVtpcmSamplesPerBlock> block{};
        if (!vtpcm_decode_block(std::span<const BYTE>(m_data + m_offset, m_block_bytes), m_rate_code, block))
            return false;
        m_offset += m_block_bytes;
        m_produced += block.size();
        // The same de-emphasis as the expansion: the mean of each sample and the one before.
        for (BYTE y : block) {
            // m_previous keeps the decoded value, not the averaged one, and carries over between
            // blocks. Starting from silence (128), decoded 140 and 151 come out as 134 and 145.
            samples.push_back(static_cast<BYTE>((y + m_previous) / 2));
            m_previous = y;
        }
        return true;
    }

private:
    const BYTE* m_data;
    DWORD m_bytes;
    int m_rate_code;
    DWORD m_block_bytes;
    std::size_t m_total;
    DWORD m_offset = 0;
    std::size_t m_produced = 0;
    int m_previous = 128;
};

class AdpcmDecoder final : public BlockDecoder {
public:
    // The cap applies to m_bytes itself, so input beyond 1 GiB is neither counted nor decoded.
    AdpcmDecoder(const BYTE* data, DWORD bytes, WORD block_bytes)
        : m_data(data)
        , m_bytes(std::min<DWORD>(bytes, 1u << 30))
        , m_block_bytes(block_bytes)
        , m_total(static_cast<std::size_t>(
              adpcm_stream_output(AdpcmDirection::decode, static_cast<LONG>(m_bytes), block_bytes)))
    {
    }

    std::size_t total_samples() const override { return m_total; }

protected:
    bool next_block(std::vector<BYTE>& samples) override
    {
        if (m_block_bytes == 0 || m_offset >= m_bytes)
            return false;
        // The last block may be short: 351 bytes in blocks of 256 are read as 256 and then 95.
        DWORD const length = std::min<DWORD>(m_block_bytes, m_bytes - m_offset);
        // Make room for two samples per byte, then trim to the count returned. Writing starts at
        // the front, so this relies on decode() having emptied the buffer. A negative count
        // becomes zero samples, which ends decoding.
        samples.resize(2 * static_cast<std::size_t>(length));
        LONG const n = adpcm_decode_block(m_data + m_offset, static_cast<LONG>(length), samples.data());
        samples.resize(static_cast<std::size_t>(std::max<LONG>(n, 0)));
        m_offset += length;
        return true;
    }

private:
    const BYTE* m_data;
    DWORD m_bytes;
    DWORD m_block_bytes;
    std::size_t m_total;
    DWORD m_offset = 0;
};

std::unique_ptr<WaveDecoder> make_vtpcm(const WAVEFORMATEX& format, const BYTE* data, DWORD bytes)
{
    // The bits-per-sample field serves as the rate code, and the block size follows from it;
    // nBlockAlign is not consulted.
    if (vtpcm_block_bytes(format.wBitsPerSample) == 0)
        return nullptr;
    return std::make_unique<VtpcmDecoder>(data, bytes, format.wBitsPerSample);
}

std::unique_ptr<WaveDecoder> make_adpcm(const WAVEFORMATEX& format, const BYTE* data, DWORD bytes)
{
    // Here the block size comes from the header, and zero would leave no way to advance through
    // the data.
    if (format.nBlockAlign == 0)
        return nullptr;
    return std::make_unique<AdpcmDecoder>(data, bytes, format.nBlockAlign);
}

} // namespace

void InstallWaveDecoders()
{
    RegisterWaveDecoder(TAG_VTPCM, make_vtpcm);
    RegisterWaveDecoder(TAG_ADPCM, make_adpcm);
}
