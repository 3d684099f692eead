#include "sndfile/vtpcm.h"

#include "block_runs.h"
#include "codec_parts.h"
#include "vtpcm_tables.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

// Everything the coder looks up is derived here, at compile time, from the format's
// tables in vtpcm_tables.h, and checked as it is built: a derived table or a block layout
// that could send an index out of range does not compile.
//
// Blocks stand alone; only the filters reach from one block into the next, and each
// reads no more than the one unfiltered sample before it. So the stream drivers share a
// long sound out to threads by runs of blocks, each run starting from the sample before
// it, and the decoder walks several blocks side by side.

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

// A walk's position is a state's row in the tables below: state * 16 when coding (one
// entry per target level), state * codes when decoding (one entry per code).
constexpr int kTargets = kVtpcmLevelCount;

// Coding: for each table, state and target level, the code that lands nearest the
// target, packed as the row of the state it leads to (bits 0-8), its squared error (bits
// 14-25) and the code (bits 29-31). Summing the entries of a walk sums the errors in
// bits 14-25: the 18 rows below stay under 2^14, the 18 errors under 2^12, and the codes
// above are not read from the sum.
constexpr int kChoiceErrorShift = 14;
constexpr int kChoiceCodeShift = 29;

constexpr std::uint32_t pack_choice(int next_state, int code, int squared_error)
{
    return static_cast<std::uint32_t>(next_state * kTargets) |
           (static_cast<std::uint32_t>(squared_error) << kChoiceErrorShift) |
           (static_cast<std::uint32_t>(code) << kChoiceCodeShift);
}

constexpr int choice_row(std::uint32_t choice) { return static_cast<int>(choice & 0x1FF); }
constexpr std::uint64_t choice_code(std::uint32_t choice) { return choice >> kChoiceCodeShift; }
constexpr std::uint32_t choice_errors(std::uint32_t sum) { return (sum >> kChoiceErrorShift) & 0xFFF; }

// Decoding: for each table, state and code, the row of the state the code leads to
// (bits 0-7) and its level (bits 8-11).
constexpr std::uint16_t pack_move(int next_state, int code_count, int level)
{
    return static_cast<std::uint16_t>(next_state * code_count | (level << 8));
}

// Decoding two codes at once: for each table, state and pair of codes (the first in the
// low bits), the row of the state the pair leads to (bits 0-11), the level after the
// first code (bits 12-15) and after the second (bits 16-19).
constexpr std::uint32_t pack_pair(int next_row, int first_level, int second_level)
{
    return static_cast<std::uint32_t>(next_row | (first_level << 12) | (second_level << 16));
}

template <int TableCount, int CodeCount>
struct Transitions {
    std::array<std::array<std::uint16_t, kStateCount * CodeCount>, TableCount> move{};
    std::array<std::array<std::uint32_t, kStateCount * CodeCount * CodeCount>, TableCount> pair{};
    std::array<std::array<std::uint32_t, kStateCount * kTargets>, TableCount> choice{};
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
            auto& moves = result.move[static_cast<std::size_t>(table)];
            for (int code = 0; code < CodeCount; ++code) {
                int const level = cell_level<CodeCount>(cell, code);
                moves[static_cast<std::size_t>(state * CodeCount + code)] =
                    pack_move(step_state(state, level), CodeCount, level);
            }

            auto& pairs = result.pair[static_cast<std::size_t>(table)];
            for (int code = 0; code < CodeCount * CodeCount; ++code) {
                std::uint16_t const first = moves[static_cast<std::size_t>(state * CodeCount + code % CodeCount)];
                int const middle = (first & 0xFF) / CodeCount;
                // The middle state's moves may not be built yet: its cell is read directly.
                Cell const next_cell = cells[level_of_state(middle)][2 * table + (is_rising(middle) ? 1 : 0)];
                int const second_level = cell_level<CodeCount>(next_cell, code / CodeCount);
                pairs[static_cast<std::size_t>(state * CodeCount * CodeCount + code)] =
                    pack_pair(step_state(middle, second_level) * CodeCount * CodeCount, first >> 8, second_level);
            }

            auto& choices = result.choice[static_cast<std::size_t>(table)];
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
                choices[static_cast<std::size_t>(state * kTargets + target)] =
                    pack_choice(step_state(state, cell_level<CodeCount>(cell, best_code)), best_code, best_error);
            }
        }
    }
    return result;
}

template <int TableCount, int CodeCount>
constexpr bool moves_in_range(Transitions<TableCount, CodeCount> const& transitions)
{
    for (auto const& table : transitions.move) {
        for (std::uint16_t move : table) {
            if ((move & 0xFF) >= kStateCount * CodeCount || (move & 0xFF) % CodeCount != 0 || (move >> 8) >= kVtpcmLevelCount)
                return false;
        }
    }
    for (auto const& table : transitions.pair) {
        for (std::uint32_t pair : table) {
            if ((pair & 0xFFF) >= kStateCount * CodeCount * CodeCount || (pair & 0xFFF) % (CodeCount * CodeCount) != 0 ||
                (pair >> 16) >= kVtpcmLevelCount)
                return false;
        }
    }
    for (auto const& table : transitions.choice) {
        for (std::uint32_t choice : table) {
            if (choice_row(choice) >= kStateCount * kTargets || choice_errors(choice) > 225 ||
                choice_code(choice) >= static_cast<std::uint64_t>(CodeCount) ||
                pack_choice(choice_row(choice) / kTargets, static_cast<int>(choice_code(choice)),
                            static_cast<int>(choice_errors(choice))) != choice)
                return false;
        }
    }
    return true;
}

constexpr auto kRate3 = build_transitions<kVtpcmRate3TableCount, kVtpcmRate3CodeCount>(kVtpcmRate3Steps);
constexpr auto kRate2 = build_transitions<kVtpcmRate2TableCount, kVtpcmRate2CodeCount>(kVtpcmRate2Steps);

static_assert((kSamples - 1) % 2 == 0, "a walk is decoded two codes a step");
static_assert(moves_in_range(kRate3), "every rate 3 transition leads to a state");
static_assert(moves_in_range(kRate2), "every rate 2 transition leads to a state");
static_assert(18 * (kStateCount - 1) * kTargets < (1 << kChoiceErrorShift) && 18 * 225 < (1 << 12) &&
                  kChoiceErrorShift + 12 <= kChoiceCodeShift,
              "the sums of a walk's rows stay below its errors, and its errors below the codes");

// ---------------------------------------------------------------------------------------
// Bit fields

// Blocks of rates 3, 2 and 1 fit in 64 bits; their fields run from bit 0 of the first
// byte upward, each with its low bit first.
inline void store_bits(std::uint64_t bits, int byte_count, BYTE* out)
{
    for (int i = 0; i < byte_count; ++i)
        out[i] = static_cast<BYTE>(bits >> (8 * i));
}

inline std::uint64_t load_bits(const BYTE* block, int byte_count)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < byte_count; ++i)
        bits |= static_cast<std::uint64_t>(block[i]) << (8 * i);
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

// The rate a rate code codes: 4, 3 and 1 as they are, anything else rate 2.
constexpr int coded_rate(int rate_code) { return rate_code == 4 || rate_code == 3 || rate_code == 1 ? rate_code : 2; }

// Bytes of a block at a rate code, 0 for a code that is no rate.
constexpr int block_bytes_of(int rate_code)
{
    return rate_code == 4 ? 10 : rate_code == 3 ? 8 : rate_code == 2 ? 6 : rate_code == 1 ? 3 : 0;
}

// Walks every table greedily from each block's first value and keeps, for each block,
// the table with the smallest summed squared error (the lower number on a tie); writes
// the blocks' bytes one after the other. The walks of every table and block go side by
// side, each with its row and error sum in registers, so that their chains of look-ups
// overlap; each walk keeps its choices as it goes, and only the chosen one's are made
// into codes.
template <int TableCount, int CodeCount, WalkLayout const& Layout, std::size_t Blocks, std::size_t... Lanes>
void encode_walks(Transitions<TableCount, CodeCount> const& transitions, const int (&scales)[Blocks],
                  const BYTE (&levels)[Blocks][kSamples], BYTE* out, std::index_sequence<Lanes...>)
{
    constexpr std::size_t kWalks = sizeof...(Lanes);
    constexpr auto block_of = [](std::size_t lane) { return lane / TableCount; };
    constexpr auto table_of = [](std::size_t lane) { return lane % TableCount; };
    std::uint32_t rows[kWalks] = {static_cast<std::uint32_t>(first_state(levels[block_of(Lanes)][0]) * kTargets)...};
    std::uint32_t walked[kSamples - 1][kWalks];
#pragma GCC unroll 18
    for (int i = 1; i < kSamples; ++i) {
        auto const step = [&](std::size_t lane) {
            std::uint32_t const choice = transitions.choice[table_of(lane)][rows[lane] + levels[block_of(lane)][i]];
            rows[lane] = static_cast<std::uint32_t>(choice_row(choice));
            walked[i - 1][lane] = choice;
        };
        (step(Lanes), ...);
    }
    // The errors are summed apart from the walks, so that the chains carry nothing else.
    std::uint32_t sums[kWalks] = {};
    for (auto const& choices : walked) {
        for (std::size_t lane = 0; lane < kWalks; ++lane)
            sums[lane] += choices[lane];
    }
    for (std::size_t block = 0; block < Blocks; ++block) {
        std::size_t best = block * TableCount;
        for (std::size_t lane = best + 1; lane < (block + 1) * TableCount; ++lane) {
            if (choice_errors(sums[lane]) < choice_errors(sums[best]))
                best = lane;
        }
        std::uint64_t bits = static_cast<std::uint64_t>(scales[block]) |
                             (static_cast<std::uint64_t>(levels[block][0]) << 4) |
                             (static_cast<std::uint64_t>(table_of(best)) << 8);
#pragma GCC unroll 18
        for (int i = 1; i < kSamples; ++i)
            bits |= choice_code(walked[i - 1][best]) << (Layout.first_code_bit + Layout.code_bits * (i - 1));
        store_bits(bits, Layout.block_bytes, out + block * Layout.block_bytes);
    }
}

// The scale of 19 samples and their levels in its row.
inline int quantise(const BYTE* samples, BYTE (&levels)[kSamples])
{
    // The intervals are nested, so the scale of the block is the larger of the scales of
    // its largest and its smallest sample.
    BYTE highest = samples[0];
    BYTE lowest = samples[0];
    for (int i = 1; i < kSamples; ++i) {
        highest = std::max(highest, samples[i]);
        lowest = std::min(lowest, samples[i]);
    }
    int const scale = std::max(kSampleScales[highest], kSampleScales[lowest]);
    auto const& quantiser = kQuantiser[static_cast<std::size_t>(scale)];
    for (int i = 0; i < kSamples; ++i)
        levels[i] = quantiser[samples[i]];
    return scale;
}

// Codes `Blocks` blocks of 19 samples, one after the other, at rate 3 or 2 into `out`.
template <int Rate, std::size_t Blocks>
void encode_walked_blocks(const BYTE* samples, BYTE* out)
{
    int scales[Blocks];
    BYTE levels[Blocks][kSamples];
    for (std::size_t block = 0; block < Blocks; ++block)
        scales[block] = quantise(samples + block * kSamples, levels[block]);
    if constexpr (Rate == 3)
        encode_walks<kVtpcmRate3TableCount, kVtpcmRate3CodeCount, kRate3Layout>(
            kRate3, scales, levels, out, std::make_index_sequence<Blocks * kVtpcmRate3TableCount>{});
    else
        encode_walks<kVtpcmRate2TableCount, kVtpcmRate2CodeCount, kRate2Layout>(
            kRate2, scales, levels, out, std::make_index_sequence<Blocks * kVtpcmRate2TableCount>{});
}

// Codes 19 samples at `Rate` into `out`; returns the bytes written.
template <int Rate>
int encode_block(const BYTE* samples, BYTE* out)
{
    if constexpr (Rate == 3 || Rate == 2) {
        encode_walked_blocks<Rate, 1>(samples, out);
        return block_bytes_of(Rate);
    }
    BYTE levels[kSamples];
    int const scale = quantise(samples, levels);
    if constexpr (Rate == 4) {
        // Twenty nibbles: the scale, then one level per sample.
        out[0] = static_cast<BYTE>(scale | (levels[0] << 4));
        for (int i = 1; i < kVtpcmMaxBlockBytes; ++i)
            out[i] = static_cast<BYTE>(levels[2 * i - 1] | (levels[2 * i] << 4));
        return 10;
    } else {
        // Rate 1: the scale, a zero bit, then one bit per sample, set for the upper half of
        // the levels.
        std::uint64_t bits = static_cast<std::uint64_t>(scale);
        for (int i = 0; i < kSamples; ++i)
            bits |= static_cast<std::uint64_t>(levels[i] >= 8) << (5 + i);
        store_bits(bits, 3, out);
        return 3;
    }
}

// Blocks of rate 3 walked side by side: their four tables' chains and the next block's.
constexpr LONG kWalkedBlocks = 2;

// Blocks are filtered and coded in pieces of this many, the filtered samples kept at hand.
constexpr LONG kPieceBlocks = 128;
constexpr LONG kPieceSamples = kPieceBlocks * kSamples;

// The emphasis of the encoder: 2x - previous, limited to 0 ... 255, against the unfiltered
// sample before each.
void emphasise(const BYTE* __restrict samples, LONG count, int previous, BYTE* __restrict out)
{
    out[0] = static_cast<BYTE>(std::clamp(2 * samples[0] - previous, 0, 255));
    for (LONG i = 1; i < count; ++i)
        out[i] = static_cast<BYTE>(std::clamp(2 * samples[i] - samples[i - 1], 0, 255));
}

template <int Rate>
LONG encode_blocks(const BYTE* samples, LONG blocks, BYTE* destination, bool filter, int previous)
{
    BYTE filtered[kPieceSamples];
    LONG written = 0;
    for (LONG b = 0; b < blocks; b += kPieceBlocks) {
        LONG const n = std::min(kPieceBlocks, blocks - b);
        const BYTE* coded = samples + static_cast<std::ptrdiff_t>(b) * kSamples;
        // The piece is read whole before anything is written, so the output may follow
        // the input in the same buffer.
        if (filter) {
            emphasise(coded, n * kSamples, previous, filtered);
            previous = coded[n * kSamples - 1];
            coded = filtered;
        }
        LONG k = 0;
        if constexpr (Rate == 3) {
            for (; k + kWalkedBlocks <= n; k += kWalkedBlocks) {
                encode_walked_blocks<Rate, kWalkedBlocks>(coded + k * kSamples, destination + written);
                written += kWalkedBlocks * block_bytes_of(Rate);
            }
        }
        for (; k < n; ++k)
            written += encode_block<Rate>(coded + k * kSamples, destination + written);
    }
    return written;
}

// ---------------------------------------------------------------------------------------
// Decoding

// Decodes the walks of blocks side by side, one block of `block_bytes` bytes after the
// other from `blocks`, 19 samples each into `out`; two codes a step.
template <int TableCount, int CodeCount, WalkLayout const& Layout, std::size_t... Lane>
void decode_walks(Transitions<TableCount, CodeCount> const& transitions, const BYTE* blocks, BYTE* out,
                  std::index_sequence<Lane...>)
{
    constexpr int kPairCount = CodeCount * CodeCount;
    std::uint64_t const bits[] = {load_bits(blocks + Lane * Layout.block_bytes, Layout.block_bytes)...};
    const BYTE* const rows[] = {kVtpcmLevels[bits[Lane] & 0xF]...};
    const std::uint32_t* const pairs[] = {
        transitions.pair[(bits[Lane] >> 8) & ((1U << Layout.table_bits) - 1)].data()...};
    int const first[] = {static_cast<int>((bits[Lane] >> 4) & 0xF)...};
    std::uint32_t at[] = {static_cast<std::uint32_t>(first_state(first[Lane]) * kPairCount)...};
    ((out[Lane * kSamples] = rows[Lane][first[Lane]]), ...);
#pragma GCC unroll 9
    for (int i = 1; i < kSamples; i += 2) {
        int const shift = Layout.first_code_bit + Layout.code_bits * (i - 1);
        auto const step = [&](std::size_t lane) {
            std::uint32_t const move = pairs[lane][at[lane] + ((bits[lane] >> shift) & (kPairCount - 1))];
            at[lane] = move & 0xFFF;
            out[lane * kSamples + static_cast<std::size_t>(i)] = rows[lane][(move >> 12) & 0xF];
            out[lane * kSamples + static_cast<std::size_t>(i) + 1] = rows[lane][move >> 16];
        };
        (step(Lane), ...);
    }
}

// Blocks decoded side by side.
constexpr LONG kLanes = 4;

template <int Rate>
void decode_one(const BYTE* block, BYTE* out)
{
    if constexpr (Rate == 4) {
        auto const& row = kVtpcmLevels[block[0] & 0xF];
        out[0] = row[block[0] >> 4];
        for (int i = 1; i < kVtpcmMaxBlockBytes; ++i) {
            out[2 * i - 1] = row[block[i] & 0xF];
            out[2 * i] = row[block[i] >> 4];
        }
    } else if constexpr (Rate == 3) {
        decode_walks<kVtpcmRate3TableCount, kVtpcmRate3CodeCount, kRate3Layout>(kRate3, block, out,
                                                                                std::index_sequence<0>{});
    } else if constexpr (Rate == 2) {
        decode_walks<kVtpcmRate2TableCount, kVtpcmRate2CodeCount, kRate2Layout>(kRate2, block, out,
                                                                                std::index_sequence<0>{});
    } else {
        // Rate 1: the upper or the lower quarter level of the row, by the sample's bit.
        std::uint64_t const bits = load_bits(block, 3);
        auto const& row = kVtpcmLevels[bits & 0xF];
        for (int i = 0; i < kSamples; ++i)
            out[i] = row[4 + 8 * ((bits >> (5 + i)) & 1)];
    }
}

// Decodes `blocks` whole blocks into 19 samples each.
template <int Rate>
void decode_raw(const BYTE* source, LONG blocks, BYTE* out)
{
    constexpr int kBlockBytes = block_bytes_of(Rate);
    LONG b = 0;
    if constexpr (Rate == 3 || Rate == 2) {
        for (; b + kLanes <= blocks; b += kLanes) {
            if constexpr (Rate == 3)
                decode_walks<kVtpcmRate3TableCount, kVtpcmRate3CodeCount, kRate3Layout>(
                    kRate3, source + b * kBlockBytes, out + b * kSamples, std::make_index_sequence<kLanes>{});
            else
                decode_walks<kVtpcmRate2TableCount, kVtpcmRate2CodeCount, kRate2Layout>(
                    kRate2, source + b * kBlockBytes, out + b * kSamples, std::make_index_sequence<kLanes>{});
        }
    }
    for (; b < blocks; ++b)
        decode_one<Rate>(source + b * kBlockBytes, out + b * kSamples);
}

// The averaging of the decoder: (y + previous) / 2, against the unfiltered sample before
// each.
void average(const BYTE* __restrict decoded, LONG count, int previous, BYTE* __restrict out)
{
    out[0] = static_cast<BYTE>((decoded[0] + previous) / 2);
    for (LONG i = 1; i < count; ++i)
        out[i] = static_cast<BYTE>((decoded[i] + decoded[i - 1]) / 2);
}

template <int Rate>
void decode_blocks(const BYTE* source, LONG blocks, BYTE* destination, bool filter, int previous)
{
    constexpr int kBlockBytes = block_bytes_of(Rate);
    if (!filter) {
        decode_raw<Rate>(source, blocks, destination);
        return;
    }
    BYTE decoded[kPieceSamples];
    for (LONG b = 0; b < blocks; b += kPieceBlocks) {
        LONG const n = std::min(kPieceBlocks, blocks - b);
        decode_raw<Rate>(source + static_cast<std::ptrdiff_t>(b) * kBlockBytes, n, decoded);
        average(decoded, n * kSamples, previous, destination + static_cast<std::ptrdiff_t>(b) * kSamples);
        previous = decoded[n * kSamples - 1];
    }
}

// The unfiltered last sample of the block before `block`, where a run of blocks starts:
// silence before the first.
template <int Rate>
int sample_before(const BYTE* source, LONG block)
{
    constexpr int kBlockBytes = block_bytes_of(Rate);
    if (block == 0)
        return kSilence;
    BYTE decoded[kSamples];
    decode_one<Rate>(source + static_cast<std::ptrdiff_t>(block - 1) * kBlockBytes, decoded);
    return decoded[kSamples - 1];
}

template <int Rate>
void decode_stream(const BYTE* source, LONG blocks, BYTE* destination, bool filter)
{
    unsigned const parts = codec_parts::part_count(blocks, kSamples);
    constexpr int kBlockBytes = block_bytes_of(Rate);
    codec_parts::run(blocks, parts, [&](unsigned, LONG first, LONG end) {
        decode_blocks<Rate>(source + static_cast<std::ptrdiff_t>(first) * kBlockBytes, end - first,
                            destination + static_cast<std::ptrdiff_t>(first) * kSamples, filter,
                            filter ? sample_before<Rate>(source, first) : kSilence);
    });
}

} // namespace

int vtpcm_block_bytes(int rate_code) { return block_bytes_of(rate_code); }

int vtpcm_encode_block(std::span<const BYTE, kVtpcmSamplesPerBlock> samples, int rate_code,
                       std::span<BYTE, kVtpcmMaxBlockBytes> out)
{
    switch (coded_rate(rate_code)) {
    case 4:
        return encode_block<4>(samples.data(), out.data());
    case 3:
        return encode_block<3>(samples.data(), out.data());
    case 1:
        return encode_block<1>(samples.data(), out.data());
    default:
        return encode_block<2>(samples.data(), out.data());
    }
}

bool vtpcm_decode_block(std::span<const BYTE> block, int rate_code, std::span<BYTE, kVtpcmSamplesPerBlock> out)
{
    int const block_bytes = vtpcm_block_bytes(rate_code);
    if (block_bytes == 0 || block.size() < static_cast<std::size_t>(block_bytes))
        return false;

    switch (rate_code) {
    case 4:
        decode_one<4>(block.data(), out.data());
        return true;
    case 3:
        decode_one<3>(block.data(), out.data());
        return true;
    case 2:
        decode_one<2>(block.data(), out.data());
        return true;
    default:
        decode_one<1>(block.data(), out.data());
        return true;
    }
}

LONG vtpcm_encode_blocks(const BYTE* samples, LONG blocks, BYTE* destination, int rate_code, bool filter,
                         int previous)
{
    switch (coded_rate(rate_code)) {
    case 4:
        return encode_blocks<4>(samples, blocks, destination, filter, previous);
    case 3:
        return encode_blocks<3>(samples, blocks, destination, filter, previous);
    case 1:
        return encode_blocks<1>(samples, blocks, destination, filter, previous);
    default:
        return encode_blocks<2>(samples, blocks, destination, filter, previous);
    }
}

LONG vtpcm_encode(const BYTE* source, LONG count, BYTE* destination, int rate_code, bool filter)
{
    if (source == nullptr || destination == nullptr || count < kSamples)
        return 0;

    LONG const blocks = count / kSamples;
    std::ptrdiff_t const block_bytes = vtpcm_block_bytes(coded_rate(rate_code));
    unsigned const parts = codec_parts::part_count(blocks, kSamples);
    // Each run's emphasis starts from the unfiltered sample before it.
    codec_parts::run(blocks, parts, [&](unsigned, LONG first, LONG end) {
        const BYTE* const samples = source + static_cast<std::ptrdiff_t>(first) * kSamples;
        vtpcm_encode_blocks(samples, end - first, destination + first * block_bytes, rate_code, filter,
                            first == 0 ? kSilence : samples[-1]);
    });
    return static_cast<LONG>(blocks * block_bytes);
}

LONG vtpcm_decode(const BYTE* source, LONG bytes, BYTE* destination, int rate_code, bool filter)
{
    LONG const sample_count = vtpcm_decoded_samples(bytes, rate_code);
    if (source == nullptr || destination == nullptr || sample_count == 0)
        return 0;

    LONG const blocks = sample_count / kSamples;
    switch (rate_code) {
    case 4:
        decode_stream<4>(source, blocks, destination, filter);
        break;
    case 3:
        decode_stream<3>(source, blocks, destination, filter);
        break;
    case 2:
        decode_stream<2>(source, blocks, destination, filter);
        break;
    default:
        decode_stream<1>(source, blocks, destination, filter);
        break;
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
