#pragma once
// Summaries of the open sound for the waveform view: the smallest and largest frame value
// of every block of 256 frames and of every block of 65536 frames. A frame's value is its
// sample, or the average of a stereo pair, with 8-bit samples taken as byte - 128, as the
// view draws it. With them the peaks of any range of frames cost a few hundred reads,
// whatever its length: whole blocks come from the summaries, and only the frames of the
// partial blocks at the two ends are read from the sound.
//
// The summaries follow the document through the changes it notes (NoteSamplesChanged):
// update() rebuilds only the blocks those reach.

#include "platform/types.h"

#include <cstdint>
#include <vector>

// The smallest and largest value of some frames. An empty range has min > max.
struct FramePeaks {
    int min = 32767 + 1;
    int max = -32768 - 1;
    bool operator==(FramePeaks const&) const = default;
};

class WaveSummary {
public:
    static constexpr LONG kFineFrames = 256;
    static constexpr LONG kFinePerCoarse = 256;
    static constexpr LONG kCoarseFrames = kFineFrames * kFinePerCoarse;

    // Brings the summaries up to date with the document: takes the changes it noted since
    // the last call and rebuilds the blocks they reach (all of them for another sound or
    // format). A sound that is not plain PCM has no summaries.
    void update();
    // Builds the summaries afresh from the document, whatever was noted.
    void rebuild();

    // The peaks of frames [first, end) of the document, as of the last update. Frames
    // beyond what the sound's buffer holds count as 0; a range outside the sound gives
    // the peaks of those zeros, an empty range the empty peaks.
    FramePeaks peaks(LONG first, LONG end) const;

    // The frames the summaries cover: those the sound's buffer holds.
    LONG frames() const { return m_frames; }
    bool operator==(WaveSummary const&) const = default;

private:
    struct Block {
        std::int16_t min;
        std::int16_t max;
        bool operator==(Block const&) const = default;
    };

    void rebuild_from(LONG first_frame, LONG end_frame);
    FramePeaks scan(LONG first, LONG end) const;

    int m_bits = 0;
    int m_channels = 0;
    LONG m_frames = 0;
    std::vector<Block> m_fine;
    std::vector<Block> m_coarse;
};

// The summaries the waveform view draws from.
WaveSummary& ViewSummary();
