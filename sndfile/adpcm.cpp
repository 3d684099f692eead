#include "sndfile/adpcm.h"

#include "block_runs.h"
#include "codec_parts.h"
#include "core/sound_format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// Both sides of a block carry one chain of state from code to code: the prediction and
// the step. Blocks start afresh, so a stream codes several blocks side by side (their
// chains overlap in the processor) and shares long sounds out to threads by runs of
// blocks.

namespace {

// Most bytes decoded in one call: 1 + 2 * (bytes - 1) samples must fit in a LONG.
constexpr LONG kMaxDecodedBytes = 1 + (INT32_MAX - 1) / 2;

// Blocks coded and decoded side by side: as many chains as keep to the registers.
constexpr std::size_t kEncodeLanes = 4;
constexpr std::size_t kDecodeLanes = 3;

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

// The change a code makes at a step: magnitude * step + step / 2, up or down; at most 60.
constexpr int code_delta(int code, int step_shift)
{
    int const step = 1 << step_shift;
    int const delta = (code & 7) * step + step / 2;
    return (code & kDownBit) != 0 ? -delta : delta;
}

// The prediction after a change, limited to 0 ... 255: a look-up at the prediction plus
// the change plus 60, as short a step in the chain from one sample to the next as the
// limit can take.
constexpr int kMaxChange = 60;

constexpr std::array<BYTE, 256 + 2 * kMaxChange> build_limits()
{
    std::array<BYTE, 256 + 2 * kMaxChange> limits{};
    for (int i = 0; i < static_cast<int>(limits.size()); ++i)
        limits[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(i - kMaxChange, 0, 255));
    return limits;
}

constexpr auto kLimits = build_limits();

// The tables below hold each change plus kMaxChange, 0 ... 120, ready to be added.
constexpr std::uint32_t biased(int delta) { return static_cast<std::uint32_t>(delta + kMaxChange); }

inline std::size_t predict(std::size_t predicted, std::uint32_t biased_delta) { return kLimits[predicted + biased_delta]; }

// Coding: for each step and each difference between sample and prediction (-255 ... 255,
// at index difference + 255 of the step's row of 512), the change of the code that
// difference gets (bits 0-7, biased), the code (bits 8-11), and where the row of the
// step that follows starts (bits 16 up).
constexpr int kEncodeRow = 512;

constexpr std::uint32_t pack_encode(int delta, int code, int next_shift)
{
    return biased(delta) | static_cast<std::uint32_t>(code << 8) |
           static_cast<std::uint32_t>((next_shift * kEncodeRow) << 16);
}

constexpr std::array<std::uint32_t, 4 * kEncodeRow> build_encode_steps()
{
    std::array<std::uint32_t, 4 * kEncodeRow> steps{};
    for (int shift = 0; shift < 4; ++shift) {
        for (int difference = -255; difference <= 255; ++difference) {
            int const magnitude = std::min((difference < 0 ? -difference : difference) >> shift, 7);
            int const code = difference < 0 ? (kDownBit | magnitude) : magnitude;
            steps[static_cast<std::size_t>(shift * kEncodeRow + difference + 255)] =
                pack_encode(code_delta(code, shift), code, kNextStepShift[shift][magnitude]);
        }
    }
    return steps;
}

// Decoding a byte, both its codes at once: for each step and byte, the change of the
// high code (bits 0-7, biased), of the low code (bits 8-15, biased), and where the row
// of the step after both starts (bits 16 up). The limit to 0 ... 255 between the two
// changes is applied as the prediction goes.
constexpr int kDecodeRow = 256;

constexpr std::array<std::uint32_t, 4 * kDecodeRow> build_decode_pairs()
{
    std::array<std::uint32_t, 4 * kDecodeRow> pairs{};
    for (int shift = 0; shift < 4; ++shift) {
        for (int byte = 0; byte < 256; ++byte) {
            int const high = byte >> 4;
            int const low = byte & 0xF;
            int const middle_shift = kNextStepShift[shift][high & 7];
            int const next_shift = kNextStepShift[middle_shift][low & 7];
            pairs[static_cast<std::size_t>(shift * kDecodeRow + byte)] =
                biased(code_delta(high, shift)) | (biased(code_delta(low, middle_shift)) << 8) |
                static_cast<std::uint32_t>((next_shift * kDecodeRow) << 16);
        }
    }
    return pairs;
}

constexpr auto kEncodeSteps = build_encode_steps();
constexpr auto kDecodePairs = build_decode_pairs();

constexpr std::uint32_t first_change(std::uint32_t packed) { return packed & 0xFF; }
constexpr std::uint32_t second_change(std::uint32_t packed) { return (packed >> 8) & 0xFF; }
constexpr int code_of(std::uint32_t packed) { return static_cast<int>((packed >> 8) & 0xF); }
constexpr std::size_t row_of(std::uint32_t packed) { return packed >> 16; }

static_assert(code_delta(15, 3) == -kMaxChange && code_delta(7, 3) == kMaxChange &&
                  first_change(pack_encode(-60, 15, 3)) == 0 && first_change(pack_encode(60, 7, 3)) == 120 &&
                  row_of(pack_encode(-60, 15, 3)) == 3 * kEncodeRow,
              "a packed step keeps every change a code can make");

// One block's chain on either side: the prediction and the start of its step's row.
struct Chain {
    std::size_t predicted;
    std::size_t row = 0;
};

// Codes one sample as the decoder will apply it; returns the code.
inline int encode_one(Chain& chain, int sample)
{
    std::uint32_t const step = kEncodeSteps[chain.row + static_cast<std::size_t>(sample) + 255 - chain.predicted];
    chain.predicted = predict(chain.predicted, first_change(step));
    chain.row = row_of(step);
    return code_of(step);
}

// Decodes one byte into its two samples.
inline void decode_one(Chain& chain, BYTE byte, BYTE* out)
{
    std::uint32_t const pair = kDecodePairs[chain.row + byte];
    chain.predicted = predict(chain.predicted, first_change(pair));
    out[0] = static_cast<BYTE>(chain.predicted);
    chain.predicted = predict(chain.predicted, second_change(pair));
    out[1] = static_cast<BYTE>(chain.predicted);
    chain.row = row_of(pair);
}

// What one block of `count` source units becomes, formed wide so that no length can
// overflow it.
constexpr std::int64_t block_output(AdpcmDirection direction, std::int64_t count)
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

// A few whole blocks of `Length` samples (bytes when decoding) one after the other,
// coded side by side. The block length is fixed, so that every block's place is a
// constant offset from the first and the chains keep to registers.
template <LONG Length, std::size_t... Lane>
void encode_lanes(const BYTE* samples, BYTE* destination, std::index_sequence<Lane...>)
{
    constexpr auto kBytes = static_cast<LONG>(block_output(AdpcmDirection::encode, Length));
    Chain chains[] = {Chain{samples[Lane * Length]}...};
    ((destination[Lane * kBytes] = samples[Lane * Length]), ...);
    for (LONG i = 1; i < kBytes; ++i) {
        auto const code = [&](std::size_t lane) {
            const BYTE* const in = samples + lane * Length;
            int const high = encode_one(chains[lane], in[2 * i - 1]);
            int const low = encode_one(chains[lane], in[2 * i]);
            destination[lane * kBytes + static_cast<std::size_t>(i)] = static_cast<BYTE>((high << 4) | low);
        };
        (code(Lane), ...);
    }
}

template <LONG Length, std::size_t... Lane>
void decode_lanes(const BYTE* bytes, BYTE* destination, std::index_sequence<Lane...>)
{
    constexpr auto kSamples = static_cast<LONG>(block_output(AdpcmDirection::decode, Length));
    Chain chains[] = {Chain{bytes[Lane * Length]}...};
    ((destination[Lane * kSamples] = bytes[Lane * Length]), ...);
    for (LONG i = 1; i < Length; ++i)
        (decode_one(chains[Lane], bytes[Lane * Length + static_cast<std::size_t>(i)],
                    destination + Lane * kSamples + 2 * i - 1),
         ...);
}

// Whole blocks of the format's own length, a few at a time; returns how many it coded.
LONG code_lanes(AdpcmDirection direction, const BYTE* source, LONG blocks, BYTE* destination, LONG block_length)
{
    LONG b = 0;
    if (direction == AdpcmDirection::encode && block_length == kAdpcmBlockSamples) {
        for (; b + static_cast<LONG>(kEncodeLanes) <= blocks; b += kEncodeLanes)
            encode_lanes<kAdpcmBlockSamples>(source + b * kAdpcmBlockSamples, destination + b * kAdpcmBlockBytes,
                                             std::make_index_sequence<kEncodeLanes>{});
    } else if (direction == AdpcmDirection::decode && block_length == kAdpcmBlockBytes) {
        for (; b + static_cast<LONG>(kDecodeLanes) <= blocks; b += kDecodeLanes)
            decode_lanes<kAdpcmBlockBytes>(source + b * kAdpcmBlockBytes, destination + b * kAdpcmBlockSamples,
                                           std::make_index_sequence<kDecodeLanes>{});
    }
    return b;
}

// Codes `count` source units in blocks of `block_length`, a shorter remainder as a last,
// short block; returns what it wrote.
LONG code_run(AdpcmDirection direction, const BYTE* source, LONG count, BYTE* destination, LONG block_length)
{
    bool const encode = direction == AdpcmDirection::encode;
    auto const out_per_block = static_cast<LONG>(block_output(direction, block_length));
    LONG const side_by_side = code_lanes(direction, source, count / block_length, destination, block_length);
    LONG written = side_by_side * out_per_block;
    for (LONG offset = side_by_side * block_length; offset < count;) {
        LONG const length = std::min(block_length, count - offset);
        written += encode ? adpcm_encode_block(source + offset, length, destination + written)
                          : adpcm_decode_block(source + offset, length, destination + written);
        offset += length;
    }
    return written;
}

} // namespace

LONG adpcm_encode_block(const BYTE* samples, LONG count, BYTE* destination)
{
    if (samples == nullptr || destination == nullptr || count <= 0)
        return 0;

    Chain chain{samples[0]};
    destination[0] = samples[0];
    auto const byte_count = static_cast<LONG>(block_output(AdpcmDirection::encode, count));
    for (LONG i = 1; i < byte_count; ++i) {
        // The coder applies each code as the decoder will, so that both predict alike.
        int const high = encode_one(chain, samples[2 * i - 1]);
        int const low = encode_one(chain, samples[2 * i]);
        destination[i] = static_cast<BYTE>((high << 4) | low);
    }
    return byte_count;
}

LONG adpcm_decode_block(const BYTE* bytes, LONG count, BYTE* destination)
{
    if (bytes == nullptr || destination == nullptr || count <= 0)
        return 0;

    LONG const byte_count = std::min(count, kMaxDecodedBytes);
    Chain chain{bytes[0]};
    destination[0] = bytes[0];
    for (LONG i = 1; i < byte_count; ++i)
        decode_one(chain, bytes[i], destination + 2 * i - 1);
    return static_cast<LONG>(block_output(AdpcmDirection::decode, byte_count));
}

LONG adpcm_encode_samples(const BYTE* samples, LONG count, BYTE* destination)
{
    return code_run(AdpcmDirection::encode, samples, count, destination, kAdpcmBlockSamples);
}

LONG adpcm_stream(AdpcmDirection direction, const BYTE* source, LONG count, BYTE* destination, LONG block_length)
{
    if (source == nullptr || destination == nullptr || count <= 0 || block_length <= 0)
        return 0;

    LONG const source_count = limit_source(direction, count);
    LONG const whole_blocks = source_count / block_length;
    unsigned const parts = codec_parts::part_count(whole_blocks, block_length);
    if (parts == 1)
        return code_run(direction, source, source_count, destination, block_length);

    // Runs of whole blocks, the remainder with the last; each block's output has its
    // fixed place.
    auto const out_per_block = static_cast<std::ptrdiff_t>(block_output(direction, block_length));
    codec_parts::run(whole_blocks, parts, [&](unsigned part, LONG first, LONG end) {
        LONG const until = part + 1 == parts ? source_count : end * block_length;
        code_run(direction, source + static_cast<std::ptrdiff_t>(first) * block_length, until - first * block_length,
                 destination + first * out_per_block, block_length);
    });
    return adpcm_stream_output(direction, count, block_length);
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
