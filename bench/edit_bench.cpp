// Throughput of the effects and of Delete, Insert and Mix over 10 minutes of 44.1 kHz
// 16-bit stereo sound, beside a plain copy of the same bytes in the same run. Every
// figure counts the bytes of the whole sound (105.84 MB), so they compare directly; each
// run starts from the same sound with an empty undo record. The passes over a long range
// run on a few threads, so the figures are of the time on the clock.

#include "core/document.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/paste_source.h"
#include "edit/undo.h"
#include "platform/memory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
constexpr LONG kFrames = 10 * 60 * static_cast<LONG>(kRate);
constexpr DWORD kFrameBytes = 4;
constexpr std::size_t kSoundBytes = static_cast<std::size_t>(kFrames) * kFrameBytes;

SoundFormat stereo16()
{
    SoundFormat f;
    f.wFormatTag = TAG_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.nBlockAlign = kFrameBytes;
    f.nAvgBytesPerSec = kRate * kFrameBytes;
    f.wBitsPerSample = 16;
    return f;
}

// Two tones at half scale with a slow swell, so that Normalize has work to do and no
// value sits at the limits.
const std::vector<BYTE>& sound()
{
    static const std::vector<BYTE> bytes = [] {
        std::vector<BYTE> out(kSoundBytes);
        for (LONG i = 0; i < kFrames; ++i) {
            double const t = static_cast<double>(i) / kRate;
            double const swell = 0.5 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
            auto const left = static_cast<std::int16_t>(16000.0 * swell * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            auto const right = static_cast<std::int16_t>(16000.0 * swell * std::sin(2.0 * std::numbers::pi * 660.0 * t));
            std::memcpy(&out[static_cast<std::size_t>(i) * 4], &left, 2);
            std::memcpy(&out[static_cast<std::size_t>(i) * 4 + 2], &right, 2);
        }
        return out;
    }();
    return bytes;
}

void put32(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The clipboard holds the same 10 minutes as a RIFF WAVE image.
class ClipboardImage final : public PasteSource {
public:
    ClipboardImage()
    {
        SoundFormat const f = stereo16();
        std::vector<BYTE> image{'R', 'I', 'F', 'F'};
        put32(image, static_cast<DWORD>(4 + 8 + 16 + 8 + kSoundBytes));
        for (char c : std::string_view{"WAVEfmt "})
            image.push_back(static_cast<BYTE>(c));
        put32(image, 16);
        auto const* record = reinterpret_cast<const BYTE*>(&f);
        image.insert(image.end(), record, record + 16);
        for (char c : std::string_view{"data"})
            image.push_back(static_cast<BYTE>(c));
        put32(image, static_cast<DWORD>(kSoundBytes));
        image.insert(image.end(), sound().begin(), sound().end());
        m_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(image.size()));
        std::memcpy(GlobalLock(m_block), image.data(), image.size());
        GlobalUnlock(m_block);
    }
    ~ClipboardImage() override { GlobalFree(m_block); }
    ClipboardImage(const ClipboardImage&) = delete;
    ClipboardImage& operator=(const ClipboardImage&) = delete;

    bool open_clipboard() override { return true; }
    HGLOBAL clipboard_wave() override { return m_block; }
    void close_clipboard() override { }
    std::optional<std::string> choose_file(const OpenFileRequest&) override { return std::nullopt; }

private:
    HGLOBAL m_block = 0;
};

// Puts the 10-minute sound back into the document, outside the timing.
void reset_sound(benchmark::State& state, LONG pos, LONG count)
{
    state.PauseTiming();
    FreeUndo();
    UndoRec = UndoRecord{};
    if (!Doc.Sformat) {
        SoundFormat const f = stereo16();
        SetDocumentFormat(&f, sizeof f);
    }
    AllocSamples(kFrames);
    std::memcpy(Doc.Sdata.bytes, sound().data(), kSoundBytes);
    Doc.EDpos = pos;
    Doc.EDSamples = count;
    state.ResumeTiming();
}

void run_edit(benchmark::State& state, const std::function<void()>& edit, LONG pos = 0, LONG count = kFrames)
{
    sound();
    for (auto _ : state) {
        reset_sound(state, pos, count);
        edit();
        benchmark::DoNotOptimize(Doc.Sdata.bytes[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSoundBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<BYTE> target(kSoundBytes);
    const std::vector<BYTE>& source = sound();
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kSoundBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSoundBytes));
}

void BM_Normalize(benchmark::State& state) { run_edit(state, do_normalize); }
void BM_VolumeIncrease(benchmark::State& state) { run_edit(state, [] { do_volume(1); }); }
void BM_VolumeDecrease(benchmark::State& state) { run_edit(state, [] { do_volume(0); }); }
void BM_SpeedFaster(benchmark::State& state) { run_edit(state, do_speedfast); }
void BM_SpeedSlower(benchmark::State& state) { run_edit(state, do_speedslow); }
void BM_Reverse(benchmark::State& state) { run_edit(state, do_reverse); }
void BM_Echo(benchmark::State& state) { run_edit(state, do_echo); }
void BM_FadeIn(benchmark::State& state) { run_edit(state, [] { do_fade(1); }); }
void BM_FadeOut(benchmark::State& state) { run_edit(state, [] { do_fade(0); }); }
// Delete the first half: a copy of it into the undo record and the move of the rest.
void BM_Delete(benchmark::State& state) { run_edit(state, do_delete, 0, kFrames / 2); }
// Insert the clipboard's 10 minutes in the middle: the read, the gap and the conversion.
void BM_Insert(benchmark::State& state)
{
    ClipboardImage clipboard;
    InstallPasteSource(&clipboard);
    run_edit(state, [] { do_paste(IDM_PASTE); }, kFrames / 2, 0);
    InstallPasteSource(nullptr);
}
// Mix the clipboard's 10 minutes onto the sound from its start: the read, the undo copy
// and the mix.
void BM_Mix(benchmark::State& state)
{
    ClipboardImage clipboard;
    InstallPasteSource(&clipboard);
    run_edit(state, [] { do_paste(IDM_PASTEMIX); }, 0, 0);
    InstallPasteSource(nullptr);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeIncrease)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeDecrease)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeedFaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeedSlower)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Echo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FadeIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FadeOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Delete)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mix)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
