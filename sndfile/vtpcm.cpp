#include "sndfile/vtpcm.h"

#include "vtpcm_tables.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

// Everything the coder looks up is derived here, at compile time, from the format's
// tables in vtpcm_tables.h, and checked as it is built: a derived table or a block layout
// that could send an index out of range does not compile.

namespace {

constexpr int kSamples = kVtpcmSamplesPerBlock;
constexpr int kSilence = 128;

// A walk state packs a level and a direction: level * 2 + 1 when rising, level * 2 when
// falling.
constexpr int kStateCount = 2 * kVtpcmLevelCount;

constexpr int state_of(int level, bool rising) { return level * 2 + (rising ? 1 : 0); }
constexpr int level_of_state(int state) { return state >> 1; }
constexpr bool is_rising(int state) { return (state & 1) != 0; }

// The walk starts from the first value, rising in the upper half of the levels.
constexpr int first_state(int level) { return state_of(level, level >= 8); }

// Most decoded sample counts a LONG can hold, in whole blocks.
constexpr LONG kMaxDecodedBlocks = INT32_MAX / kSamples;

// ---------------------------------------------------------------------------------------
// Scale and quantisation

// The smallest scale whose interval holds one sample. The intervals are nested, so the
// scale of a block is the largest of its samples' scales; every interval holds 0, which
// covers the rule that the block's extremes count as at least and at most 0.
constexpr std::array<BYTE, 256> build_sample_scales()
{
    std::array<BYTE, 256> scales{};
    for (int sample = 0; sample < 256; ++sample) {
        int const value = sample - kSilence;
        int scale = 0;
        while (value < kVtpcmScaleLowest[scale] || value > kVtpcmScaleHighest[scale])
            ++scale; // the last interval holds every value
        scales[static_cast<std::size_t>(sample)] = static_cast<BYTE>(scale);
    }
    return scales;
}

// The level of each sample in each row: the nearest entry, the lower level on a tie. In
// the last row the samples 0 and 1 both take level 1, so level 0 is never produced.
constexpr std::array<std::array<BYTE, 256>, kVtpcmScaleCount> build_quantiser()
{
    std::array<std::array<BYTE, 256>, kVtpcmScaleCount> levels{};
    for (int scale = 0; scale < kVtpcmScaleCount; ++scale) {
        for (int sample = 0; sample < 256; ++sample) {
            int best_level = 0;
            int best_distance = INT_MAX;
            for (int level = 0; level < kVtpcmLevelCount; ++level) {
                int const difference = kVtpcmLevels[scale][level] - sample;
                int const distance = difference < 0 ? -difference : difference;
                if (distance < best_distance) {
                    best_distance = distance;
                    best_level = level;
                }
            }
            levels[static_cast<std::size_t>(scale)][static_cast<std::size_t>(sample)] = static_cast<BYTE>(best_level);
        }
    }
    levels[15][0] = 1;
    levels[15][1] = 1;
    return levels;
}

constexpr auto kSampleScales = build_sample_scales();
constexpr auto kQuantiser = build_quantiser();

constexpr bool scales_are_nested()
{
    for (int scale = 1; scale < kVtpcmScaleCount; ++scale) {
        if (kVtpcmScaleLowest[scale] >= kVtpcmScaleLowest[scale - 1] ||
            kVtpcmScaleHighest[scale] <= kVtpcmScaleHighest[scale - 1])
            return false;
    }
    return kVtpcmScaleLowest[kVtpcmScaleCount - 1] == -128 && kVtpcmScaleHighest[kVtpcmScaleCount - 1] == 127;
}

constexpr bool rows_are_ordered()
{
    for (auto const& row : kVtpcmLevels) {
        if (row[8] != kSilence)
            return false;
        for (int level = 1; level < kVtpcmLevelCount; ++level) {
            if (row[level] <= row[level - 1])
                return false;
        }
    }
    return true;
}

template <std::size_t N>
constexpr bool all_below(std::array<BYTE, N> const& values, int limit)
{
    return std::all_of(values.begin(), values.end(), [limit](BYTE value) { return value < limit; });
}

static_assert(scales_are_nested(), "each scale interval holds the one before it, the last holds every value");
static_assert(rows_are_ordered(), "each dequantisation row rises and puts silence at level 8");
static_assert(all_below(kSampleScales, kVtpcmScaleCount), "every scale indexes a row");
static_assert(std::all_of(kQuantiser.begin(), kQuantiser.end(),
                          [](auto const& row) { return all_below(row, kVtpcmLevelCount); }),
              "every quantised value is a level");

// ---------------------------------------------------------------------------------------
// Transition tables

// The coder's choice for one state and one target level, four bytes so that a look-up
// is one shifted index.
struct StepChoice {
    BYTE code;
    BYTE next_state;
    BYTE squared_error;
    BYTE unused;
};

template <int TableCount, int CodeCount>
struct Transitions {
    // Decoding: the state a code leads to.
    std::array<std::array<std::array<BYTE, CodeCount>, kStateCount>, TableCount> next_state{};
    // Coding: the code that lands nearest the target, where it leads and how far off it is.
    std::array<std::array<std::array<StepChoice, kVtpcmLevelCount>, kStateCount>, TableCount> choice{};
};

// The new level of `code` in a cell that lists one hexadecimal digit per code, code 0
// first.
template <int CodeCount, typename Cell>
constexpr int cell_level(Cell cell, int code)
{
    return static_cast<int>((static_cast<std::uint32_t>(cell) >> (4 * (CodeCount - 1 - code))) & 0xF);
}

// The direction follows the move, and turns round when the level stays.
constexpr int step_state(int state, int new_level)
{
    int const level = level_of_state(state);
    if (new_level > level)
        return state_of(new_level, true);
    if (new_level < level)
        return state_of(new_level, false);
    return state_of(new_level, !is_rising(state));
}

template <int TableCount, int CodeCount, typename Cell>
constexpr Transitions<TableCount, CodeCount> build_transitions(Cell const (&cells)[kVtpcmLevelCount][2 * TableCount])
{
    Transitions<TableCount, CodeCount> result{};
    for (int table = 0; table < TableCount; ++table) {
        for (int state = 0; state < kStateCount; ++state) {
            Cell const cell = cells[level_of_state(state)][2 * table + (is_rising(state) ? 1 : 0)];
            auto& next = result.next_state[static_cast<std::size_t>(table)][static_cast<std::size_t>(state)];
            for (int code = 0; code < CodeCount; ++code)
                next[static_cast<std::size_t>(code)] = static_cast<BYTE>(step_state(state, cell_level<CodeCount>(cell, code)));

            auto& choices = result.choice[static_cast<std::size_t>(table)][static_cast<std::size_t>(state)];
            for (int target = 0; target < kVtpcmLevelCount; ++target) {
                // Nearest by squared difference; between a level above and one below the
                // target at the same distance, the one toward the middle of the scale.
                int best_code = 0;
                int best_error = INT_MAX;
                for (int code = 0; code < CodeCount; ++code) {
                    int const level = cell_level<CodeCount>(cell, code);
                    int const error = (level - target) * (level - target);
                    bool const toward_middle = target < 8 ? level > target : level < target;
                    if (error < best_error || (error == best_error && error > 0 && toward_middle)) {
                        best_error = error;
                        best_code = code;
                    }
                }
                choices[static_cast<std::size_t>(target)] =
                    StepChoice{static_cast<BYTE>(best_code), next[static_cast<std::size_t>(best_code)],
                               static_cast<BYTE>(best_error), 0};
            }
        }
    }
    return result;
}

template <int TableCount, int CodeCount>
constexpr bool states_in_range(Transitions<TableCount, CodeCount> const& transitions)
{
    for (auto const& table : transitions.next_state) {
        for (auto const& row : table) {
            if (!all_below(row, kStateCount))
                return false;
        }
    }
    for (auto const& table : transitions.choice) {
        for (auto const& row : table) {
            for (StepChoice const& choice : row) {
                if (choice.code >= CodeCount || choice.next_state >= kStateCount)
                    return false;
            }
        }
    }
    return true;
}

constexpr auto kRate3 = build_transitions<kVtpcmRate3TableCount, kVtpcmRate3CodeCount>(kVtpcmRate3Steps);
constexpr auto kRate2 = build_transitions<kVtpcmRate2TableCount, kVtpcmRate2CodeCount>(kVtpcmRate2Steps);

static_assert(states_in_range(kRate3), "every rate 3 transition leads to a state");
static_assert(states_in_range(kRate2), "every rate 2 transition leads to a state");

// ---------------------------------------------------------------------------------------
// Bit fields

// Blocks of rates 3, 2 and 1 fit in 64 bits; their fields run from bit 0 of the first
// byte upward, each with its low bit first.
void store_bits(std::uint64_t bits, int byte_count, std::span<BYTE, kVtpcmMaxBlockBytes> out)
{
    for (int i = 0; i < byte_count; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<BYTE>(bits >> (8 * i));
}

std::uint64_t load_bits(std::span<const BYTE> block, int byte_count)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < byte_count; ++i)
        bits |= static_cast<std::uint64_t>(block[static_cast<std::size_t>(i)]) << (8 * i);
    return bits;
}

// Fields of a rate 3 or rate 2 block: scale (4), first value (4), table number, padding,
// then the codes.
struct WalkLayout {
    int block_bytes;
    int table_bits;
    int first_code_bit;
    int code_bits;
};

constexpr WalkLayout kRate3Layout{8, 2, 10, 3};
constexpr WalkLayout kRate2Layout{6, 3, 12, 2};

constexpr bool layout_fits(WalkLayout layout, int table_count, int code_count)
{
    return (1 << layout.table_bits) == table_count && (1 << layout.code_bits) == code_count &&
           layout.first_code_bit >= 8 + layout.table_bits &&
           layout.first_code_bit + layout.code_bits * (kSamples - 1) == 8 * layout.block_bytes &&
           layout.block_bytes <= kVtpcmMaxBlockBytes && layout.block_bytes <= 8;
}

static_assert(layout_fits(kRate3Layout, kVtpcmRate3TableCount, kVtpcmRate3CodeCount), "a rate 3 block is 64 bits");
static_assert(layout_fits(kRate2Layout, kVtpcmRate2TableCount, kVtpcmRate2CodeCount), "a rate 2 block is 48 bits");

// ---------------------------------------------------------------------------------------
// Coding

// Walks every table greedily from the first value and keeps the one with the smallest
// summed squared error (the lower number on a tie); returns the block's bits. The tables
// are walked side by side, so that their chains of look-ups overlap, each with its state,
// error and codes in registers (the steps over the tables are spelled out, one per
// table), and each walk keeps its codes as it goes, so the chosen one is not walked again.
template <int TableCount, int CodeCount, std::size_t... Tables>
std::uint64_t encode_walk(Transitions<TableCount, CodeCount> const& transitions, WalkLayout layout, int scale,
                          std::array<BYTE, kSamples> const& levels, std::index_sequence<Tables...>)
{
    int const start = first_state(levels[0]);
    int states[TableCount] = {((void)Tables, start)...};
    int errors[TableCount] = {};
    std::uint64_t codes[TableCount] = {};
    for (int i = 1; i < kSamples; ++i) {
        auto const target = levels[static_cast<std::size_t>(i)];
        int const shift = layout.first_code_bit + layout.code_bits * (i - 1);
        auto const step = [&](std::size_t table) {
            StepChoice const& choice = transitions.choice[table][static_cast<std::size_t>(states[table])][target];
            errors[table] += choice.squared_error;
            states[table] = choice.next_state;
            codes[table] |= static_cast<std::uint64_t>(choice.code) << shift;
        };
        (step(Tables), ...);
    }
    std::size_t best_table = 0;
    for (std::size_t table = 1; table < TableCount; ++table) {
        if (errors[table] < errors[best_table])
            best_table = table;
    }
    return static_cast<std::uint64_t>(scale) | (static_cast<std::uint64_t>(levels[0]) << 4) |
           (static_cast<std::uint64_t>(best_table) << 8) | codes[best_table];
}

template <int TableCount, int CodeCount>
std::uint64_t encode_walk(Transitions<TableCount, CodeCount> const& transitions, WalkLayout layout, int scale,
                          std::array<BYTE, kSamples> const& levels)
{
    return encode_walk(transitions, layout, scale, levels, std::make_index_sequence<TableCount>{});
}

template <int TableCount, int CodeCount>
void decode_walk(Transitions<TableCount, CodeCount> const& transitions, WalkLayout layout, std::uint64_t bits,
                 std::span<BYTE, kVtpcmSamplesPerBlock> out)
{
    auto const& row = kVtpcmLevels[bits & 0xF];
    int const first_level = static_cast<int>((bits >> 4) & 0xF);
    auto const table = static_cast<std::size_t>((bits >> 8) & ((1U << layout.table_bits) - 1));
    auto const& next_state = transitions.next_state[table];
    std::uint64_t const code_mask = (1U << layout.code_bits) - 1;

    out[0] = row[first_level];
    int state = first_state(first_level);
    for (int i = 1; i < kSamples; ++i) {
        auto const code = static_cast<std::size_t>((bits >> (layout.first_code_bit + layout.code_bits * (i - 1))) & code_mask);
        state = next_state[static_cast<std::size_t>(state)][code];
        out[static_cast<std::size_t>(i)] = row[level_of_state(state)];
    }
}

} // namespace

int vtpcm_block_bytes(int rate_code)
{
    switch (rate_code) {
    case 4:
        return 10;
    case 3:
        return 8;
    case 2:
        return 6;
    case 1:
        return 3;
    default:
        return 0;
    }
}

int vtpcm_encode_block(std::span<const BYTE, kVtpcmSamplesPerBlock> samples, int rate_code,
                       std::span<BYTE, kVtpcmMaxBlockBytes> out)
{
    int scale = 0;
    for (BYTE const sample : samples)
        scale = std::max<int>(scale, kSampleScales[sample]);
    auto const& quantiser = kQuantiser[static_cast<std::size_t>(scale)];
    std::array<BYTE, kSamples> levels{};
    for (int i = 0; i < kSamples; ++i)
        levels[static_cast<std::size_t>(i)] = quantiser[samples[static_cast<std::size_t>(i)]];

    switch (rate_code) {
    case 4:
        // Twenty nibbles: the scale, then one level per sample.
        out[0] = static_cast<BYTE>(scale | (levels[0] << 4));
        for (int i = 1; i < kVtpcmMaxBlockBytes; ++i)
            out[static_cast<std::size_t>(i)] =
                static_cast<BYTE>(levels[static_cast<std::size_t>(2 * i - 1)] | (levels[static_cast<std::size_t>(2 * i)] << 4));
        return 10;
    case 3:
        store_bits(encode_walk(kRate3, kRate3Layout, scale, levels), kRate3Layout.block_bytes, out);
        return kRate3Layout.block_bytes;
    case 1: {
        // The scale, a zero bit, then one bit per sample: set for the upper half of the levels.
        std::uint64_t bits = static_cast<std::uint64_t>(scale);
        for (int i = 0; i < kSamples; ++i)
            bits |= static_cast<std::uint64_t>(levels[static_cast<std::size_t>(i)] >= 8) << (5 + i);
        store_bits(bits, 3, out);
        return 3;
    }
    default:
        store_bits(encode_walk(kRate2, kRate2Layout, scale, levels), kRate2Layout.block_bytes, out);
        return kRate2Layout.block_bytes;
    }
}

bool vtpcm_decode_block(std::span<const BYTE> block, int rate_code, std::span<BYTE, kVtpcmSamplesPerBlock> out)
{
    int const block_bytes = vtpcm_block_bytes(rate_code);
    if (block_bytes == 0 || block.size() < static_cast<std::size_t>(block_bytes))
        return false;

    switch (rate_code) {
    case 4: {
        auto const& row = kVtpcmLevels[block[0] & 0xF];
        out[0] = row[block[0] >> 4];
        for (std::size_t i = 1; i < kVtpcmMaxBlockBytes; ++i) {
            out[2 * i - 1] = row[block[i] & 0xF];
            out[2 * i] = row[block[i] >> 4];
        }
        return true;
    }
    case 3:
        decode_walk(kRate3, kRate3Layout, load_bits(block, kRate3Layout.block_bytes), out);
        return true;
    case 2:
        decode_walk(kRate2, kRate2Layout, load_bits(block, kRate2Layout.block_bytes), out);
        return true;
    default: {
        // Rate 1: the upper or the lower quarter level of the row, by the sample's bit.
        std::uint64_t const bits = load_bits(block, 3);
        auto const& row = kVtpcmLevels[bits & 0xF];
        for (int i = 0; i < kSamples; ++i)
            out[static_cast<std::size_t>(i)] = row[4 + 8 * ((bits >> (5 + i)) & 1)];
        return true;
    }
    }
}

LONG vtpcm_encode(const BYTE* source, LONG count, BYTE* destination, int rate_code, bool filter)
{
    if (source == nullptr || destination == nullptr || count < kSamples)
        return 0;

    LONG const block_count = count / kSamples;
    LONG written = 0;
    int previous = kSilence;
    std::array<BYTE, kSamples> samples{};
    std::array<BYTE, kVtpcmMaxBlockBytes> block{};
    for (LONG b = 0; b < block_count; ++b) {
        // The block is read whole before anything is written, so the output may follow
        // the input in the same buffer.
        const BYTE* const input = source + static_cast<std::ptrdiff_t>(b) * kSamples;
        if (filter) {
            // Emphasis against the previous unfiltered sample, across block boundaries.
            for (int i = 0; i < kSamples; ++i) {
                int const sample = input[i];
                samples[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(2 * sample - previous, 0, 255));
                previous = sample;
            }
        } else {
            std::copy_n(input, kSamples, samples.begin());
        }
        int const block_bytes = vtpcm_encode_block(samples, rate_code, block);
        std::copy_n(block.begin(), block_bytes, destination + written);
        written += block_bytes;
    }
    return written;
}

LONG vtpcm_decode(const BYTE* source, LONG bytes, BYTE* destination, int rate_code, bool filter)
{
    LONG const sample_count = vtpcm_decoded_samples(bytes, rate_code);
    if (source == nullptr || destination == nullptr || sample_count == 0)
        return 0;

    int const block_bytes = vtpcm_block_bytes(rate_code);
    LONG const block_count = sample_count / kSamples;
    int previous = kSilence;
    for (LONG b = 0; b < block_count; ++b) {
        std::span<const BYTE> const block(source + static_cast<std::ptrdiff_t>(b) * block_bytes,
                                          static_cast<std::size_t>(block_bytes));
        std::span<BYTE, kVtpcmSamplesPerBlock> const out(destination + static_cast<std::ptrdiff_t>(b) * kSamples,
                                                         kVtpcmSamplesPerBlock);
        vtpcm_decode_block(block, rate_code, out);
        if (filter) {
            // Averaging with the previous unfiltered sample, across block boundaries.
            for (BYTE& sample : out) {
                int const decoded = sample;
                sample = static_cast<BYTE>((decoded + previous) / 2);
                previous = decoded;
            }
        }
    }
    return sample_count;
}

LONG vtpcm_decoded_samples(LONG bytes, int rate_code)
{
    int const block_bytes = vtpcm_block_bytes(rate_code);
    if (block_bytes == 0 || bytes <= 0)
        return 0;
    return std::min(bytes / block_bytes, kMaxDecodedBlocks) * kSamples;
}
