#include "sndfile/adpcm.h"

#include <algorithm>
#include <array>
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

// One code as both sides apply it: the signed change of the prediction (before the limit
// to 0 ... 255) and the step that follows, packed as delta + 256 in bits 0-9, the new step
// shift in bits 10-11 and, for the coder, the code in bits 12-15.
constexpr std::uint16_t pack_step(int delta, int next_shift, int code)
{
    return static_cast<std::uint16_t>((delta + 256) | (next_shift << 10) | (code << 12));
}
constexpr int delta_of(std::uint16_t step) { return (step & 0x3FF) - 256; }
constexpr int shift_of(std::uint16_t step) { return (step >> 10) & 3; }
constexpr int code_of(std::uint16_t step) { return step >> 12; }

// The change a code makes at a step: magnitude * step + step / 2, up or down.
constexpr int code_delta(int code, int step_shift)
{
    int const step = 1 << step_shift;
    int const delta = (code & 7) * step + step / 2;
    return (code & kDownBit) != 0 ? -delta : delta;
}

// Decoding: the step of each code at each step size.
constexpr std::array<std::array<std::uint16_t, 16>, 4> build_decode_steps()
{
    std::array<std::array<std::uint16_t, 16>, 4> steps{};
    for (int shift = 0; shift < 4; ++shift) {
        for (int code = 0; code < 16; ++code)
            steps[static_cast<std::size_t>(shift)][static_cast<std::size_t>(code)] =
                pack_step(code_delta(code, shift), kNextStepShift[shift][code & 7], code);
    }
    return steps;
}

// Coding: the code for each difference between sample and prediction (-255 ... 255, at
// index difference + 255) at each step size: the direction, and the difference in whole
// steps, at most 7.
constexpr std::array<std::array<std::uint16_t, 511>, 4> build_encode_steps()
{
    std::array<std::array<std::uint16_t, 511>, 4> steps{};
    for (int shift = 0; shift < 4; ++shift) {
        for (int difference = -255; difference <= 255; ++difference) {
            int const magnitude = std::min((difference < 0 ? -difference : difference) >> shift, 7);
            int const code = difference < 0 ? (kDownBit | magnitude) : magnitude;
            steps[static_cast<std::size_t>(shift)][static_cast<std::size_t>(difference + 255)] =
                pack_step(code_delta(code, shift), kNextStepShift[shift][magnitude], code);
        }
    }
    return steps;
}

constexpr auto kDecodeSteps = build_decode_steps();
constexpr auto kEncodeSteps = build_encode_steps();

static_assert(delta_of(pack_step(-255 + 0, 3, 15)) == -255 && code_delta(15, 3) == -60,
              "a packed step keeps every change a code can make");

// The prediction both sides keep through one block. Every step is a table look-up and a
// limit, without branches, so that the chain from one sample to the next stays short.
class Predictor {
public:
    explicit Predictor(BYTE reference)
        : m_predicted(reference)
    {
    }

    // Codes `sample` and applies the code as the decoder will; returns the code.
    int encode(BYTE sample)
    {
        std::uint16_t const step =
            kEncodeSteps[static_cast<std::size_t>(m_step_shift)][static_cast<std::size_t>(sample - m_predicted + 255)];
        advance(step);
        return code_of(step);
    }

    // Applies a code and returns the new prediction, limited to 0 ... 255.
    BYTE decode(int code)
    {
        advance(kDecodeSteps[static_cast<std::size_t>(m_step_shift)][static_cast<std::size_t>(code)]);
        return static_cast<BYTE>(m_predicted);
    }

private:
    void advance(std::uint16_t step)
    {
        m_predicted = std::clamp(m_predicted + delta_of(step), 0, 255);
        m_step_shift = shift_of(step);
    }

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
        int const high = predictor.encode(samples[2 * i - 1]);
        int const low = predictor.encode(samples[2 * i]);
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
        destination[2 * i - 1] = predictor.decode(bytes[i] >> 4);
        destination[2 * i] = predictor.decode(bytes[i] & 0xF);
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
