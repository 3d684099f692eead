// A long sound is coded in runs of blocks on several threads. Each run must start from
// exactly the state the sound has there (the VTPCM filters' previous sample, the gain of
// the reduction to 8 bits), so every coder is run here with runs as short as one block
// and compared with the same coder on one thread, and the 16-bit compression with a
// plain reduce-then-code pipeline, for lengths around the block, the run and the piece
// sizes.

#include "core/sound_format.h"
#include "sndfile/adpcm.h"
#include "sndfile/codec_threads.h"
#include "sndfile/conversion.h"
#include "sndfile/vtpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Runs as short as a block and as many as four, or everything on one thread, while the
// object lives.
class Sharing {
public:
    explicit Sharing(bool shared)
        : m_old(SetCodecThreads(shared ? CodecThreads{4, 1} : CodecThreads{1, 1}))
    {
    }
    ~Sharing() { SetCodecThreads(m_old); }
    Sharing(Sharing const&) = delete;
    Sharing& operator=(Sharing const&) = delete;

private:
    CodecThreads m_old;
};

// Sound that keeps the reduction's gain moving: loud bursts (some at full scale) that pull
// it down, between quiet stretches of uneven lengths in which it creeps back up, and
// noise, so that every block differs.
std::vector<std::int16_t> moving_sound(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::uniform_int_distribution<int> stretch(20, 3000);
    std::vector<std::int16_t> out(count);
    std::size_t next_change = 0;
    double loudness = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == next_change) {
            next_change += static_cast<std::size_t>(stretch(random));
            int const kind = static_cast<int>(random() % 4);
            loudness = kind == 0 ? 0.0 : kind == 1 ? 0.02 : kind == 2 ? 0.4 : 1.2;
        }
        double const v = loudness * 32767 * std::sin(0.07 * static_cast<double>(i)) + noise(random) * loudness;
        out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

Bytes as_bytes(std::vector<std::int16_t> const& words)
{
    Bytes out(2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto const value = static_cast<std::uint16_t>(words[i]);
        out[2 * i] = static_cast<BYTE>(value);
        out[2 * i + 1] = static_cast<BYTE>(value >> 8);
    }
    return out;
}

// The reduction value by value, as it is stated: 12-bit values, a gain that drops at a
// loud value and creeps back by one every hold + 1 values, up to 96.
Bytes reduce_plainly(std::vector<std::int16_t> const& words, WORD rate_hz)
{
    LONG const hold = static_cast<LONG>(rate_hz) * 3 / 80;
    LONG gain = 56, counter = 0;
    Bytes out;
    for (std::int16_t word : words) {
        LONG const s = word >> 4, a = std::abs(s);
        if (a * gain / 256 > 127) {
            gain = 28672 / a;
            counter = 0;
        }
        out.push_back(static_cast<BYTE>(std::clamp<LONG>(static_cast<LONG>(std::floor(s * gain / 256.0)) + 128, 0, 255)));
        if (++counter > hold && gain < 96) {
            ++gain;
            counter = 0;
        }
    }
    return out;
}

// 8-bit sound out of the same shape.
Bytes moving_sound8(std::size_t count, unsigned seed)
{
    Bytes out;
    for (std::int16_t v : moving_sound(count, seed))
        out.push_back(static_cast<BYTE>((v >> 8) + 128));
    return out;
}

// Lengths around one block of 19 and of 511, around four blocks (runs of one block each),
// around the pieces of 19 x 511 samples the compression reduces at a time, and long
// enough for runs of thousands of samples.
const LONG kLengths[] = {1,    18,   19,   20,   38,   75,   76,   77,   510,  511,  512,   1022,
                         2043, 2044, 2045, 9708, 9709, 9710, 19418, 19419, 29128, 40001, 100003};

struct Coder {
    const char* name;
    int rate_code; // 0 for ADPCM
    bool filter;
};

const Coder kCoders[] = {
    {"VTPCM rate 4", 4, true}, {"VTPCM rate 3", 3, true},  {"VTPCM rate 2", 2, true},  {"VTPCM rate 1", 1, true},
    {"VTPCM rate 4 unfiltered", 4, false}, {"VTPCM rate 3 unfiltered", 3, false}, {"ADPCM", 0, false},
};

Bytes encode(Coder const& coder, Bytes const& samples)
{
    Bytes out(samples.size() + 16);
    auto const count = static_cast<LONG>(samples.size());
    LONG const n = coder.rate_code == 0
        ? adpcm_stream(AdpcmDirection::encode, samples.data(), count, out.data(), kAdpcmBlockSamples)
        : vtpcm_encode(samples.data(), count, out.data(), coder.rate_code, coder.filter);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Bytes decode(Coder const& coder, Bytes const& coded)
{
    auto const bytes = static_cast<LONG>(coded.size());
    Bytes out(static_cast<std::size_t>(coder.rate_code == 0
                                           ? adpcm_stream_output(AdpcmDirection::decode, bytes, kAdpcmBlockBytes)
                                           : vtpcm_decoded_samples(bytes, coder.rate_code)));
    if (out.empty())
        return out;
    LONG const n = coder.rate_code == 0
        ? adpcm_stream(AdpcmDirection::decode, coded.data(), bytes, out.data(), kAdpcmBlockBytes)
        : vtpcm_decode(coded.data(), bytes, out.data(), coder.rate_code, coder.filter);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(CodecParts, RunsOfBlocksOnThreadsGiveTheBytesOfOneThread)
{
    for (Coder const& coder : kCoders) {
        for (LONG length : kLengths) {
            SCOPED_TRACE(testing::Message() << coder.name << ", " << length << " samples");
            Bytes const samples = moving_sound8(static_cast<std::size_t>(length), static_cast<unsigned>(length));
            // Any bytes decode, so the decoders also meet every code at every seam.
            Bytes const noise = moving_sound8(static_cast<std::size_t>(length), 7 * static_cast<unsigned>(length));
            Bytes coded, decoded, decoded_noise;
            {
                Sharing const one(false);
                coded = encode(coder, samples);
                decoded = decode(coder, coded);
                decoded_noise = decode(coder, noise);
            }
            Sharing const shared(true);
            EXPECT_EQ(encode(coder, samples), coded);
            EXPECT_EQ(decode(coder, coded), decoded);
            EXPECT_EQ(decode(coder, noise), decoded_noise);
        }
    }
}

TEST(CodecParts, TheCompressionOfEitherWidthIsThePlainReductionThenTheCoder)
{
    for (int target : {COMP_VTPCM_LOW, COMP_VTPCM_MEDIUM, COMP_VTPCM_HIGH, COMP_ADPCM}) {
        Coder const coder{"", target == COMP_ADPCM ? 0 : CompressedFormat(target, 11025).wBitsPerSample, true};
        // A hold of 0 (the gain may rise after every value), the usual one, a long one.
        for (WORD rate : {WORD{20}, WORD{11025}, WORD{44100}}) {
            for (LONG length : kLengths) {
                SCOPED_TRACE(testing::Message() << "target " << target << ", " << rate << " Hz, " << length << " samples");
                auto const words = moving_sound(static_cast<std::size_t>(length), static_cast<unsigned>(length) + rate);
                Bytes const pcm16 = as_bytes(words);
                Bytes const pcm8 = moving_sound8(static_cast<std::size_t>(length), static_cast<unsigned>(length));
                Bytes expected16, expected8;
                {
                    Sharing const one(false);
                    expected16 = encode(coder, reduce_plainly(words, rate));
                    expected8 = encode(coder, pcm8);
                }
                for (bool shared : {false, true}) {
                    Sharing const sharing(shared);
                    Bytes out(pcm16.size() + 16);
                    LONG const n16 = compress_samples(pcm16.data(), length, 16, rate, target, out.data());
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + n16), expected16) << (shared ? "shared" : "one thread");
                    LONG const n8 = compress_samples(pcm8.data(), length, 8, rate, target, out.data());
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + n8), expected8) << (shared ? "shared" : "one thread");
                }
                EXPECT_EQ(pcm16, as_bytes(words)) << "the 16-bit samples are only read";
            }
        }
    }
}

TEST(CodecParts, TheReductionIsThePlainOneAcrossQuietStretchesAndLoudValues)
{
    for (WORD rate : {WORD{20}, WORD{5510}, WORD{11025}, WORD{44100}}) {
        for (LONG length : {1L, 31L, 32L, 33L, 9709L, 9710L, 50001L}) {
            auto const words = moving_sound(static_cast<std::size_t>(length), static_cast<unsigned>(length) * rate);
            std::vector<std::int16_t> values(words.size());
            std::transform(words.begin(), words.end(), values.begin(), [](std::int16_t w) { return static_cast<std::int16_t>(w >> 4); });
            Bytes out(values.size());
            reduce_to_8bit(values.data(), length, out.data(), rate);
            EXPECT_EQ(out, reduce_plainly(words, rate)) << rate << " Hz, " << length << " values";
        }
    }
}

} // namespace
