// Throughput of the two block codecs over about 8 MB of 8-bit sound, beside a plain copy
// of the same bytes. Every figure counts the bytes of 8-bit samples, coded or decoded,
// so they compare directly. The stream drivers run as the program calls them: VTPCM
// with its filter on, ADPCM in blocks of 511 samples and 256 bytes.

#include "sndfile/adpcm.h"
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

} // namespace

BENCHMARK(BM_MemcpySamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtpcmEncode)->ArgName("rate")->Arg(4)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtpcmDecode)->ArgName("rate")->Arg(4)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmDecode)->Unit(benchmark::kMillisecond);
