// Throughput of the reader, the writer and the reduction to 8 bits, each beside a plain
// memory copy of the same bytes in the same run, so that the figures can be read as a
// fraction of what the machine's memory allows. The reader and the writer share large
// moves among threads, so their figures are of the time that passes, not of one
// thread's processor time.

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sndfile/conversion.h"
#include "sndfile/riff_wave.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kImageDataBytes = 64u << 20; // 64 MB of 16-bit stereo PCM
constexpr DWORD kHeaderBytes = 44;

void put32(BYTE* at, DWORD value) { std::memcpy(at, &value, 4); }
void put16(BYTE* at, WORD value) { std::memcpy(at, &value, 2); }

SoundFormat stereo16()
{
    return SoundFormat{TAG_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
}

void fill_samples(BYTE* bytes, DWORD count)
{
    std::uint32_t state = 12345;
    for (DWORD i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<BYTE>(state >> 24);
    }
}

// A global block holding the RIFF image of kImageDataBytes of PCM.
HGLOBAL make_image()
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kHeaderBytes + kImageDataBytes);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    SoundFormat const f = stereo16();
    std::memcpy(bytes, "RIFF", 4);
    put32(bytes + 4, kHeaderBytes - 8 + kImageDataBytes);
    std::memcpy(bytes + 8, "WAVEfmt ", 8);
    put32(bytes + 16, 16);
    put16(bytes + 20, f.wFormatTag);
    put16(bytes + 22, f.nChannels);
    put32(bytes + 24, f.nSamplesPerSec);
    put32(bytes + 28, f.nAvgBytesPerSec);
    put16(bytes + 32, f.nBlockAlign);
    put16(bytes + 34, f.wBitsPerSample);
    std::memcpy(bytes + 36, "data", 4);
    put32(bytes + 40, kImageDataBytes);
    fill_samples(bytes + kHeaderBytes, kImageDataBytes);
    GlobalUnlock(block);
    return block;
}

class QuietShell final : public ShellHooks {
public:
    int message_box(UINT, std::string_view, UINT) override { return IDOK; }
};

void BM_MemcpyImage(benchmark::State& state)
{
    auto const bytes = static_cast<std::size_t>(state.range(0));
    std::vector<BYTE> source(bytes);
    std::vector<BYTE> destination(bytes);
    fill_samples(source.data(), static_cast<DWORD>(bytes));
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyImage)->Arg(kImageDataBytes)->Unit(benchmark::kMillisecond);

// The whole image from a memory stream into a new sample block, as a paste reads it.
void BM_read_sound(benchmark::State& state)
{
    QuietShell quiet;
    InstallShellHooks(&quiet);
    HGLOBAL image = make_image();
    for (auto _ : state) {
        HMMIO stream = mmioOpenMemory(image, 0xFFFFFFFF, 0, MMIO_READ);
        ReadResult result = read_sound(stream);
        mmioClose(stream, 0);
        if (!result.data || result.dwDataBytes != kImageDataBytes)
            state.SkipWithError("the image did not read");
        GlobalFree(result.data);
        GlobalFree(result.format);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageDataBytes);
    GlobalFree(image);
    InstallShellHooks(nullptr);
}
BENCHMARK(BM_read_sound)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document's 64 MB written to a memory stream. Arg 1: into a block already as large as
// the image; arg 0: into a block that grows by 4096 bytes as the clipboard's does.
void BM_write_sound(benchmark::State& state)
{
    QuietShell quiet;
    InstallShellHooks(&quiet);
    SoundFormat const f = stereo16();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kImageDataBytes);
    auto* bytes = static_cast<BYTE*>(GlobalLock(data));
    fill_samples(bytes, kImageDataBytes);
    SampleSpan const span{bytes, kImageDataBytes, BytesToSamples(f, static_cast<LONG>(kImageDataBytes))};
    bool const presized = state.range(0) != 0;
    for (auto _ : state) {
        HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, presized ? kHeaderBytes + kImageDataBytes : 4096);
        HMMIO stream = mmioOpenMemory(out, 0, 4096, MMIO_READWRITE);
        if (write_sound(stream, f, sizeof f, span) != 1)
            state.SkipWithError("the write failed");
        out = mmioGetMemoryBlock(stream);
        mmioClose(stream, 0);
        GlobalFree(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageDataBytes);
    GlobalUnlock(data);
    GlobalFree(data);
    InstallShellHooks(nullptr);
}
BENCHMARK(BM_write_sound)->ArgName("presized")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// 32 M 12-bit values (64 MB) reduced in place, as the compression of a 16-bit sound does.
void BM_reduce_to_8bit(benchmark::State& state)
{
    constexpr LONG kCount = static_cast<LONG>(kImageDataBytes / 2);
    std::vector<std::int16_t> source(static_cast<std::size_t>(kCount));
    std::uint32_t seed = 99;
    for (auto& value : source) {
        seed = seed * 1103515245u + 12345u;
        value = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) % 4096 - 2048);
    }
    std::vector<BYTE> destination(static_cast<std::size_t>(kCount));
    for (auto _ : state) {
        reduce_to_8bit(source.data(), kCount, destination.data(), 11025);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageDataBytes);
}
BENCHMARK(BM_reduce_to_8bit)->Unit(benchmark::kMillisecond);

// A one-hour 44.1 kHz 16-bit stereo file (635 MB) read from a file, as Open reads it: the
// reading half of starting the program with a long sound. The file is made once, on
// tmpfs where there is one, so the disk plays no part; the figure beside it is a plain
// read of the same file into memory that is already there.
constexpr DWORD kHourDataBytes = 3600u * 44100u * 4u;

// A file that goes when the program ends.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() { std::remove(path.c_str()); }
};

std::string const& hour_file()
{
    static TemporaryFile const file{[] {
        std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = dir + "/velmora-bench-hour-" + std::to_string(::getpid()) + ".wav";
        std::vector<BYTE> header(kHeaderBytes);
        SoundFormat const f = stereo16();
        std::memcpy(header.data(), "RIFF", 4);
        put32(header.data() + 4, kHeaderBytes - 8 + kHourDataBytes);
        std::memcpy(header.data() + 8, "WAVEfmt ", 8);
        put32(header.data() + 16, 16);
        std::memcpy(header.data() + 20, &f, 16);
        std::memcpy(header.data() + 36, "data", 4);
        put32(header.data() + 40, kHourDataBytes);
        std::FILE* out = std::fopen(name.c_str(), "wb");
        std::vector<BYTE> piece(16u << 20);
        fill_samples(piece.data(), static_cast<DWORD>(piece.size()));
        std::fwrite(header.data(), 1, header.size(), out);
        for (DWORD written = 0; written < kHourDataBytes;) {
            DWORD const n = std::min<DWORD>(static_cast<DWORD>(piece.size()), kHourDataBytes - written);
            std::fwrite(piece.data(), 1, n, out);
            written += n;
        }
        std::fclose(out);
        return name;
    }()};
    return file.path;
}

void BM_PreadHourIntoMemory(benchmark::State& state)
{
    std::vector<BYTE> buffer(kHeaderBytes + kHourDataBytes, 1);
    int const fd = ::open(hour_file().c_str(), O_RDONLY);
    for (auto _ : state) {
        std::size_t done = 0;
        while (done < buffer.size()) {
            ssize_t const got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHourDataBytes);
}
BENCHMARK(BM_PreadHourIntoMemory)->Unit(benchmark::kMillisecond);

void BM_read_sound_HourFile(benchmark::State& state)
{
    QuietShell quiet;
    InstallShellHooks(&quiet);
    for (auto _ : state) {
        HMMIO stream = mmioOpen(hour_file().c_str(), MMIO_READ | MMIO_ALLOCBUF);
        ReadResult result = read_sound(stream);
        mmioClose(stream, 0);
        if (!result.data || result.dwDataBytes != kHourDataBytes)
            state.SkipWithError("the file did not read");
        GlobalFree(result.data);
        GlobalFree(result.format);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHourDataBytes);
    InstallShellHooks(nullptr);
}
BENCHMARK(BM_read_sound_HourFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 64 MB written to a new file beside the hour file, as Save writes it: the unnamed
// file, the write, the sync and the rename into place.
void BM_write_sound_File(benchmark::State& state)
{
    QuietShell quiet;
    InstallShellHooks(&quiet);
    SoundFormat const f = stereo16();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kImageDataBytes);
    auto* bytes = static_cast<BYTE*>(GlobalLock(data));
    fill_samples(bytes, kImageDataBytes);
    SampleSpan const span{bytes, kImageDataBytes, BytesToSamples(f, static_cast<LONG>(kImageDataBytes))};
    std::string const path = hour_file() + ".out.wav";
    for (auto _ : state) {
        HMMIO stream = mmioOpen(path.c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
        if (!stream || write_sound(stream, f, sizeof f, span) != 1 || mmioClose(stream, 0) != 0)
            state.SkipWithError("the write failed");
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageDataBytes);
    GlobalUnlock(data);
    GlobalFree(data);
    InstallShellHooks(nullptr);
}
BENCHMARK(BM_write_sound_File)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
