#include "display/wave_summary.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/parts.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Fine blocks below which one thread builds them all (16 M frames).
constexpr LONG kBlocksPerThread = 65536;

LONG ceil_div(LONG value, LONG step) { return value / step + (value % step != 0 ? 1 : 0); }

// The peaks of frames [first, end) of one format. A frame's value rises with the sum of
// its samples, so the loop keeps only the smallest and largest sum (a plain loop the
// compiler vectorises) and turns those two into values at the end.
template <bool EightBit, bool Stereo>
FramePeaks scan_frames(BYTE const* data, LONG first, LONG end)
{
    constexpr std::size_t channels = Stereo ? 2 : 1;
    std::size_t const count = static_cast<std::size_t>(end - first) * channels;
    int lo = INT_MAX;
    int hi = INT_MIN;
    if constexpr (EightBit) {
        BYTE const* p = data + static_cast<std::size_t>(first) * channels;
        for (std::size_t i = 0; i < count; i += channels) {
            int const sum = Stereo ? p[i] + p[i + 1] : p[i];
            lo = std::min(lo, sum);
            hi = std::max(hi, sum);
        }
        if (lo > hi)
            return {};
        return Stereo ? FramePeaks{(lo >> 1) - 128, (hi >> 1) - 128} : FramePeaks{lo - 128, hi - 128};
    } else {
        BYTE const* p = data + static_cast<std::size_t>(first) * channels * 2;
        for (std::size_t i = 0; i < count; i += channels) {
            std::int16_t left;
            std::memcpy(&left, p + 2 * i, 2);
            int sum = left;
            if constexpr (Stereo) {
                std::int16_t right;
                std::memcpy(&right, p + 2 * i + 2, 2);
                sum += right;
            }
            lo = std::min(lo, sum);
            hi = std::max(hi, sum);
        }
        if (lo > hi)
            return {};
        // The average of a pair is truncated toward zero, like the view's.
        return Stereo ? FramePeaks{lo / 2, hi / 2} : FramePeaks{lo, hi};
    }
}

void merge(FramePeaks& into, FramePeaks const& peaks)
{
    into.min = std::min(into.min, peaks.min);
    into.max = std::max(into.max, peaks.max);
}

} // namespace

WaveSummary& ViewSummary()
{
    static WaveSummary summary;
    return summary;
}

FramePeaks WaveSummary::scan(LONG first, LONG end) const
{
    if (end <= first)
        return {};
    BYTE const* data = Doc.Sdata.bytes;
    bool const stereo = m_channels == 2;
    if (m_bits == 8)
        return stereo ? scan_frames<true, true>(data, first, end) : scan_frames<true, false>(data, first, end);
    return stereo ? scan_frames<false, true>(data, first, end) : scan_frames<false, false>(data, first, end);
}

void WaveSummary::rebuild()
{
    TakeSampleChanges();
    m_bits = 0;
    m_channels = 0;
    m_frames = 0;
    m_fine.clear();
    m_coarse.clear();
    if (!Doc.Sformat || !IsPlainPcm(*Doc.Sformat) || !Doc.Sdata.bytes)
        return;
    SoundFormat const& f = *Doc.Sformat;
    m_bits = f.wBitsPerSample;
    m_channels = f.nChannels;
    LONG const frame_bytes = (m_bits / 8) * m_channels;
    m_frames = std::min<LONG>(Doc.Snvalid, static_cast<LONG>(Doc.SdataBytes / static_cast<DWORD>(frame_bytes)));
    m_fine.resize(static_cast<std::size_t>(ceil_div(m_frames, kFineFrames)));
    m_coarse.resize(static_cast<std::size_t>(ceil_div(m_frames, kCoarseFrames)));
    rebuild_from(0, m_frames);
}

void WaveSummary::update()
{
    SampleChanges const changes = TakeSampleChanges();
    bool const plain = Doc.Sformat && IsPlainPcm(*Doc.Sformat) && Doc.Sdata.bytes;
    if (!plain || Doc.Sformat->wBitsPerSample != m_bits || Doc.Sformat->nChannels != m_channels) {
        rebuild();
        return;
    }
    LONG const frame_bytes = (m_bits / 8) * m_channels;
    LONG const frames =
        std::min<LONG>(Doc.Snvalid, static_cast<LONG>(Doc.SdataBytes / static_cast<DWORD>(frame_bytes)));
    LONG first = kToSoundEnd;
    LONG end = 0;
    if (changes.any) {
        first = changes.first;
        end = std::min(changes.end, frames);
    }
    if (frames != m_frames) {
        // The last, partial block of the shorter length changes too.
        first = std::min(first, std::min(frames, m_frames));
        end = frames;
        m_frames = frames;
        m_fine.resize(static_cast<std::size_t>(ceil_div(frames, kFineFrames)));
        m_coarse.resize(static_cast<std::size_t>(ceil_div(frames, kCoarseFrames)));
    }
    if (first < kToSoundEnd)
        rebuild_from(first, std::max(first, end));
}

void WaveSummary::rebuild_from(LONG first_frame, LONG end_frame)
{
    auto const fine_count = static_cast<LONG>(m_fine.size());
    auto const coarse_count = static_cast<LONG>(m_coarse.size());
    end_frame = std::min(end_frame, m_frames);
    LONG const fine_first = std::min(first_frame / kFineFrames, fine_count);
    LONG const fine_end = std::max(fine_first, std::min(ceil_div(end_frame, kFineFrames), fine_count));
    auto build_fine = [this](LONG from, LONG to) {
        for (LONG b = from; b < to; ++b) {
            FramePeaks const p = scan(b * kFineFrames, std::min(m_frames, (b + 1) * kFineFrames));
            m_fine[static_cast<std::size_t>(b)] = Block{static_cast<std::int16_t>(p.min), static_cast<std::int16_t>(p.max)};
        }
    };
    // A long stretch (a newly opened sound) is read by a few threads at once, each into
    // blocks of its own, and shows the wait cursor meanwhile.
    LONG const blocks = fine_end - fine_first;
    unsigned const threads = platform::PartCount(blocks, {1, 0, kBlocksPerThread, 4});
    if (threads == 1) {
        build_fine(fine_first, fine_end);
    } else {
        Shell().set_wait_cursor(true);
        platform::RunParts(platform::LayParts(blocks, 1, threads), [&](std::size_t, std::int64_t first, std::int64_t end) {
            build_fine(fine_first + static_cast<LONG>(first), fine_first + static_cast<LONG>(end));
        });
        Shell().set_wait_cursor(false);
    }
    // A coarse block is the peaks of its fine blocks; the one that holds the end of the
    // shorter length is made again even when no fine block of it changed.
    LONG const coarse_end = std::max(ceil_div(fine_end, kFinePerCoarse), fine_first / kFinePerCoarse + 1);
    for (LONG c = fine_first / kFinePerCoarse; c < std::min(coarse_end, coarse_count); ++c) {
        auto const from = m_fine.begin() + c * kFinePerCoarse;
        auto const to = m_fine.begin() + std::min(fine_count, (c + 1) * kFinePerCoarse);
        Block block{32767, -32768};
        for (auto it = from; it != to; ++it) {
            block.min = std::min(block.min, it->min);
            block.max = std::max(block.max, it->max);
        }
        m_coarse[static_cast<std::size_t>(c)] = block;
    }
}

FramePeaks WaveSummary::peaks(LONG first, LONG end) const
{
    FramePeaks out;
    if (end <= first)
        return out;
    first = std::max<LONG>(first, 0);
    if (end > m_frames) {
        merge(out, FramePeaks{0, 0}); // frames the buffer does not hold read as 0
        end = m_frames;
    }
    if (end <= first)
        return out;
    auto const fine_count = static_cast<LONG>(m_fine.size());
    auto const coarse_count = static_cast<LONG>(m_coarse.size());
    // Whole fine blocks [fine_first, fine_end); the sound's last block is whole when the
    // range reaches the end of the sound.
    LONG const fine_first = ceil_div(first, kFineFrames);
    LONG const fine_end = end == m_frames ? fine_count : end / kFineFrames;
    if (fine_first >= fine_end) {
        merge(out, scan(first, end));
        return out;
    }
    merge(out, scan(first, fine_first * kFineFrames));
    if (fine_end * kFineFrames < end)
        merge(out, scan(fine_end * kFineFrames, end));
    auto take = [&](std::vector<Block> const& level, LONG from, LONG to) {
        for (LONG b = from; b < to; ++b) {
            Block const& block = level[static_cast<std::size_t>(b)];
            merge(out, FramePeaks{block.min, block.max});
        }
    };
    LONG const coarse_first = ceil_div(fine_first, kFinePerCoarse);
    LONG const coarse_end = fine_end == fine_count ? coarse_count : fine_end / kFinePerCoarse;
    if (coarse_first >= coarse_end) {
        take(m_fine, fine_first, fine_end);
        return out;
    }
    take(m_fine, fine_first, coarse_first * kFinePerCoarse);
    take(m_coarse, coarse_first, coarse_end);
    take(m_fine, std::min(fine_end, coarse_end * kFinePerCoarse), fine_end);
    return out;
}
