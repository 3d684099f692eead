// The block codecs are pinned to the bytes they have always produced: every encoder and
// decoder output over a table of inputs (speech-like sound, noise over the whole range,
// silence, full-scale square waves, ramps; lengths around the block sizes; every rate,
// with and without the filter) is compared with a digest taken from the coder as it was
// before any change for speed. A change of a single byte anywhere shows here.

#include "core/sound_format.h"
#include "sndfile/adpcm.h"
#include "sndfile/vtpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

std::uint64_t digest(const Bytes& bytes, LONG count)
{
    std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (LONG i = 0; i < count; ++i) {
        hash ^= bytes[static_cast<std::size_t>(i)];
        hash *= 0x100000001b3ull;
    }
    return hash ^ static_cast<std::uint64_t>(count);
}

Bytes signal(const std::string& kind, std::size_t count)
{
    Bytes out(count);
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < count; ++i) {
        double const t = static_cast<double>(i) / 11025.0;
        int value = 128;
        if (kind == "voice")
            value = static_cast<int>(std::lround(128 + 70 * std::sin(2 * std::numbers::pi * 180 * t) *
                                                     std::max(0.0, std::sin(2 * std::numbers::pi * 3 * t)) +
                                                 (byte(random) - 128) / 40.0));
        else if (kind == "noise")
            value = byte(random);
        else if (kind == "square")
            value = (i / 7) % 2 ? 255 : 0;
        else if (kind == "ramp")
            value = static_cast<int>((i * 3) % 256);
        out[i] = static_cast<BYTE>(std::clamp(value, 0, 255));
    }
    return out;
}

struct Input {
    std::string kind;
    std::size_t count;
};

const Input kInputs[] = {
    {"voice", 19 * 511 * 4}, {"noise", 19 * 300 + 7}, {"silence", 1022}, {"square", 512},
    {"ramp", 19 * 37 - 1},   {"voice", 1},             {"noise", 511},    {"voice", 18},
};

// What every coder makes of every input, in one digest per input.
std::uint64_t codec_digest(const Input& input)
{
    Bytes const source = signal(input.kind, input.count);
    auto const count = static_cast<LONG>(source.size());
    std::uint64_t all = 0;
    auto mix = [&](std::uint64_t part) { all = (all ^ part) * 0x9E3779B97F4A7C15ull + 1; };

    Bytes coded(source.size() + 64);
    Bytes decoded(source.size() * 8 + 64);
    for (int rate : {4, 3, 2, 1, 0}) {
        for (bool filter : {true, false}) {
            LONG const bytes = vtpcm_encode(source.data(), count, coded.data(), rate, filter);
            mix(digest(coded, bytes));
            LONG const samples = vtpcm_decode(coded.data(), bytes, decoded.data(), rate, filter);
            mix(digest(decoded, samples));
            // Any bytes at all decode, so every code of every table is reached.
            LONG const raw = vtpcm_decode(source.data(), count, decoded.data(), rate, filter);
            mix(digest(decoded, raw));
        }
    }
    LONG const adpcm_bytes = adpcm_stream(AdpcmDirection::encode, source.data(), count, coded.data(), kAdpcmBlockSamples);
    mix(digest(coded, adpcm_bytes));
    LONG const adpcm_samples = adpcm_stream(AdpcmDirection::decode, coded.data(), adpcm_bytes, decoded.data(), 256);
    mix(digest(decoded, adpcm_samples));
    LONG const raw = adpcm_stream(AdpcmDirection::decode, source.data(), count, decoded.data(), 256);
    mix(digest(decoded, raw));
    return all;
}

TEST(CodecIdentity, EveryCoderGivesTheBytesItAlwaysGave)
{
    const std::uint64_t expected[] = {
        14106770775538761382ull, 5108279640095966910ull,  1778847911632608672ull,  15886798829482161876ull,
        13166550684851004356ull, 3568758789007846952ull,  2467445347328699781ull,  16622587222228304150ull,
    };
    static_assert(std::size(expected) == std::size(kInputs));
    for (std::size_t i = 0; i < std::size(kInputs); ++i)
        EXPECT_EQ(codec_digest(kInputs[i]), expected[i]) << kInputs[i].kind << " x " << kInputs[i].count;
}

} // namespace
