#include "sndfile/adpcm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Most bytes decoded in one call: 1 + 2 * (bytes - 1) samples must fit in a LONG.
constexpr LONG kMaxDecodedBytes = 1 + (INT32_MAX - 1) / 2;

// The step is 1, 2, 4 or 8, kept as its power of two. A magnitude of 0 halves it, 5 to 7
// double it, 1 to 4 keep it; it stays within 1 ... 8.
constexpr BYTE kNextStepShift[4][8] = {
    // magnitude: 0  1  2  3  4  5  6  7      step
    {0, 0, 0, 0, 0, 1, 1, 1}, // 1
    {0, 1, 1, 1, 1, 2, 2, 2}, // 2
    {1, 2, 2, 2, 2, 3, 3, 3}, // 4
    {2, 3, 3, 3, 3, 3, 3, 3}, // 8
};

constexpr int kDownBit = 8;

// The prediction both sides keep through one block.
class Predictor {
public:
    explicit Predictor(BYTE reference)
        : m_predicted(reference)
    {
    }

    // The code that moves the prediction toward `sample`: the direction, and the
    // difference in whole steps, at most 7.
    [[nodiscard]] int code_for(BYTE sample) const
    {
        int const difference = sample - m_predicted;
        if (difference >= 0)
            return std::min(difference >> m_step_shift, 7);
        return kDownBit | std::min(-difference >> m_step_shift, 7);
    }

    // Applies a code and returns the new prediction, limited to 0 ... 255.
    BYTE apply(int code)
    {
        int const magnitude = code & 7;
        int const step = 1 << m_step_shift;
        int const delta = magnitude * step + step / 2;
        if ((code & kDownBit) != 0)
            m_predicted = std::max(m_predicted - delta, 0);
        else
            m_predicted = std::min(m_predicted + delta, 255);
        m_step_shift = kNextStepShift[m_step_shift][magnitude];
        return static_cast<BYTE>(m_predicted);
    }

private:
    int m_predicted;
    int m_step_shift = 0;
};

// What one block of `count` source units becomes, formed wide so that no length can
// overflow it.
std::int64_t block_output(AdpcmDirection direction, std::int64_t count)
{
    if (count <= 0)
        return 0;
    return direction == AdpcmDirection::encode ? 1 + (count - 1) / 2 : 1 + 2 * (count - 1);
}

// Decoding stops where the output count would leave a LONG.
LONG limit_source(AdpcmDirection direction, LONG count)
{
    return direction == AdpcmDirection::decode ? std::min(count, kMaxDecodedBytes) : count;
}

} // namespace

LONG adpcm_encode_block(const BYTE* samples, LONG count, BYTE* destination)
{
    if (samples == nullptr || destination == nullptr || count <= 0)
        return 0;

    Predictor predictor(samples[0]);
    destination[0] = samples[0];
    auto const byte_count = static_cast<LONG>(block_output(AdpcmDirection::encode, count));
    for (LONG i = 1; i < byte_count; ++i) {
        // The coder applies each code as the decoder will, so that both predict alike.
        int const high = predictor.code_for(samples[2 * i - 1]);
        predictor.apply(high);
        int const low = predictor.code_for(samples[2 * i]);
        predictor.apply(low);
        destination[i] = static_cast<BYTE>((high << 4) | low);
    }
    return byte_count;
}

LONG adpcm_decode_block(const BYTE* bytes, LONG count, BYTE* destination)
{
    if (bytes == nullptr || destination == nullptr || count <= 0)
        return 0;

    LONG const byte_count = std::min(count, kMaxDecodedBytes);
    Predictor predictor(bytes[0]);
    destination[0] = bytes[0];
    for (LONG i = 1; i < byte_count; ++i) {
        destination[2 * i - 1] = predictor.apply(bytes[i] >> 4);
        destination[2 * i] = predictor.apply(bytes[i] & 0xF);
    }
    return static_cast<LONG>(block_output(AdpcmDirection::decode, byte_count));
}

LONG adpcm_stream(AdpcmDirection direction, const BYTE* source, LONG count, BYTE* destination, LONG block_length)
{
    if (source == nullptr || destination == nullptr || count <= 0 || block_length <= 0)
        return 0;

    LONG const source_count = limit_source(direction, count);
    LONG written = 0;
    for (LONG offset = 0; offset < source_count;) {
        LONG const length = std::min(block_length, source_count - offset);
        if (direction == AdpcmDirection::encode)
            written += adpcm_encode_block(source + offset, length, destination + written);
        else
            written += adpcm_decode_block(source + offset, length, destination + written);
        offset += length;
    }
    return written;
}

LONG adpcm_stream_output(AdpcmDirection direction, LONG count, LONG block_length)
{
    if (count <= 0 || block_length <= 0)
        return 0;

    LONG const source_count = limit_source(direction, count);
    LONG const whole_blocks = source_count / block_length;
    LONG const remainder = source_count % block_length;
    // Each block gives less than twice its input, so with the decoded source limited to
    // kMaxDecodedBytes the total fits in a LONG.
    std::int64_t const total =
        whole_blocks * block_output(direction, block_length) + block_output(direction, remainder);
    return static_cast<LONG>(total);
}
