#pragma once
// Decoders the wave mapper uses to play block-coded sounds, as a codec driver would. The
// program registers one per format tag at start-up; the platform knows no encoding but PCM.

#include "platform/wave.h"

#include <cstddef>
#include <memory>

// Turns the bytes of one buffer into 8-bit unsigned mono samples, in order.
class WaveDecoder {
public:
    virtual ~WaveDecoder() = default;
    // The number of samples the whole buffer decodes to.
    virtual std::size_t total_samples() const = 0;
    // Writes up to `capacity` next samples; returns how many (0 at the end).
    virtual std::size_t decode(BYTE* out, std::size_t capacity) = 0;
};

// Makes a decoder for `bytes` bytes at `data` in `format`, or nullptr when it cannot
// decode that record (an unknown rate code, no block size).
using WaveDecoderFactory = std::unique_ptr<WaveDecoder> (*)(const WAVEFORMATEX& format, const BYTE* data,
                                                            DWORD bytes);

// Registers the decoder for `tag`, replacing an earlier one.
void RegisterWaveDecoder(WORD tag, WaveDecoderFactory factory);
