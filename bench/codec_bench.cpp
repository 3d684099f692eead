// Throughput of the two block codecs over about 8 MB of 8-bit sound, beside a plain copy
// of the same bytes. Every figure counts the bytes of 8-bit samples, coded or decoded,
// so they compare directly. The stream drivers run as the program calls them: VTPCM
// with its filter on, ADPCM in blocks of 511 samples and 256 bytes; each on one thread
// ("parts:1") and shared out as the program shares a long sound ("parts:4"), timed by
// the clock on the wall. The compression of 16-bit sound (the reduction to 8 bits fused
// with the coder) is timed over the same sound at 16 bits.

#include "sndfile/adpcm.h"
#include "sndfile/codec_threads.h"
#include "sndfile/conversion.h"
#include "sndfile/vtpcm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A whole number of both codecs' blocks (19 x 511 samples), just under 8 MB.
constexpr LONG kSampleCount = 19 * 511 * 864;
constexpr double kRate = 11025.0;

// Voice-like sound at 11025 Hz: a drifting pitch with a few harmonics, syllables of about
// a fifth of a second with pauses between phrases, and some background noise.
std::vector<BYTE> make_signal()
{
    std::mt19937 random(kSampleCount);
    std::normal_distribution<double> noise(0.0, 2.5);
    std::vector<BYTE> samples(static_cast<std::size_t>(kSampleCount));
    double phase = 0.0;
    for (LONG i = 0; i < kSampleCount; ++i) {
        double const t = i / kRate;
        double const syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 2.7 * t));
        double const phrase = std::sin(2.0 * std::numbers::pi * 0.21 * t) > -0.3 ? 1.0 : 0.0;
        double const pitch = 150.0 + 45.0 * std::sin(2.0 * std::numbers::pi * 0.37 * t);
        phase += 2.0 * std::numbers::pi * pitch / kRate;
        double const voice = std::sin(phase) + 0.5 * std::sin(2.0 * phase + 0.3) + 0.3 * std::sin(3.0 * phase + 1.1) +
                             0.15 * std::sin(5.0 * phase + 2.0);
        double const value = 128.0 + 55.0 * syllable * phrase * voice + noise(random);
        samples[static_cast<std::size_t>(i)] = static_cast<BYTE>(std::clamp(std::lround(value), 0L, 255L));
    }
    return samples;
}

std::vector<BYTE> const& signal()
{
    static std::vector<BYTE> const samples = make_signal();
    return samples;
}

void report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSampleCount);
}

// Shares the coders' work out as the benchmark's "parts" argument says while it runs.
class Parts {
public:
    explicit Parts(benchmark::State const& state, int argument)
        : m_old(SetCodecThreads(CodecThreads{static_cast<unsigned>(state.range(argument)), 19 * 511}))
    {
    }
    ~Parts() { SetCodecThreads(m_old); }
    Parts(Parts const&) = delete;
    Parts& operator=(Parts const&) = delete;

private:
    CodecThreads m_old;
};

void BM_MemcpySamples(benchmark::State& state)
{
    std::vector<BYTE> const& source = signal();
    std::vector<BYTE> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_VtpcmEncode(benchmark::State& state)
{
    Parts const parts(state, 1);
    int const rate_code = static_cast<int>(state.range(0));
    std::vector<BYTE> const& source = signal();
    std::vector<BYTE> destination(source.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vtpcm_encode(source.data(), kSampleCount, destination.data(), rate_code, true));
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_VtpcmDecode(benchmark::State& state)
{
    Parts const parts(state, 1);
    int const rate_code = static_cast<int>(state.range(0));
    std::vector<BYTE> const& source = signal();
    std::vector<BYTE> coded(source.size());
    LONG const bytes = vtpcm_encode(source.data(), kSampleCount, coded.data(), rate_code, true);
    std::vector<BYTE> destination(static_cast<std::size_t>(vtpcm_decoded_samples(bytes, rate_code)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vtpcm_decode(coded.data(), bytes, destination.data(), rate_code, true));
        benchmark::ClobberMemory();
    }
    report(state);
}

constexpr LONG kAdpcmBlockBytes = 256;
constexpr LONG kAdpcmBlockSamples = 2 * kAdpcmBlockBytes - 1;

void BM_AdpcmEncode(benchmark::State& state)
{
    Parts const parts(state, 0);
    std::vector<BYTE> const& source = signal();
    std::vector<BYTE> destination(
        static_cast<std::size_t>(adpcm_stream_output(AdpcmDirection::encode, kSampleCount, kAdpcmBlockSamples)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(adpcm_stream(AdpcmDirection::encode, source.data(), kSampleCount, destination.data(),
                                              kAdpcmBlockSamples));
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_AdpcmDecode(benchmark::State& state)
{
    Parts const parts(state, 0);
    std::vector<BYTE> const& source = signal();
    std::vector<BYTE> coded(
        static_cast<std::size_t>(adpcm_stream_output(AdpcmDirection::encode, kSampleCount, kAdpcmBlockSamples)));
    LONG const bytes =
        adpcm_stream(AdpcmDirection::encode, source.data(), kSampleCount, coded.data(), kAdpcmBlockSamples);
    std::vector<BYTE> destination(
        static_cast<std::size_t>(adpcm_stream_output(AdpcmDirection::decode, bytes, kAdpcmBlockBytes)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            adpcm_stream(AdpcmDirection::decode, coded.data(), bytes, destination.data(), kAdpcmBlockBytes));
        benchmark::ClobberMemory();
    }
    report(state);
}

// The 8-bit sound at 16 bits, as loud as it would be recorded.
std::vector<BYTE> const& signal16()
{
    static std::vector<BYTE> const words = [] {
        std::vector<BYTE> out;
        out.reserve(2 * signal().size());
        for (BYTE sample : signal()) {
            auto const value = static_cast<std::uint16_t>((sample - 128) * 200);
            out.push_back(static_cast<BYTE>(value));
            out.push_back(static_cast<BYTE>(value >> 8));
        }
        return out;
    }();
    return words;
}

// The save conversion's compression of 16-bit sound: the reduction and the coder in one
// pass. Argument: the target (2 VTPCM Low, 3 Medium, 4 High, 5 ADPCM).
void BM_Compress16(benchmark::State& state)
{
    Parts const parts(state, 1);
    int const target = static_cast<int>(state.range(0));
    std::vector<BYTE> const& source = signal16();
    std::vector<BYTE> destination(source.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(compress_samples(source.data(), kSampleCount, 16, 11025, target, destination.data()));
        benchmark::ClobberMemory();
    }
    report(state);
}

} // namespace

BENCHMARK(BM_MemcpySamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtpcmEncode)
    ->ArgNames({"rate", "parts"})
    ->ArgsProduct({{4, 3, 2, 1}, {1, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtpcmDecode)
    ->ArgNames({"rate", "parts"})
    ->ArgsProduct({{4, 3, 2, 1}, {1, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmEncode)->ArgName("parts")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmDecode)->ArgName("parts")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress16)
    ->ArgNames({"target", "parts"})
    ->ArgsProduct({{2, 3, 4, 5}, {1, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
