#pragma once
// What the edit module's files share: sample access, the sound's size changes, and the
// effects in the form the undo handlers need (saying whether they changed anything).

#include "core/document.h"
#include "platform/types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The loops over every value of a range are built twice, for processors with 256-bit
// vectors and for any other, and the one that fits is chosen when the program loads.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VELMORA_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VELMORA_VECTOR_LOOP
#endif
// A loop body inlined into the loops above, so that it is built for each processor too.
#define VELMORA_LOOP_BODY [[gnu::always_inline]] inline

namespace edit_detail {

constexpr UINT kOutOfMemory = 110;

inline std::int16_t load16(const BYTE* at)
{
    std::int16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void store16(BYTE* at, int value)
{
    auto const sample = static_cast<std::int16_t>(value);
    std::memcpy(at, &sample, sizeof sample);
}

inline int clamp8(int value) { return std::clamp(value, 0, 255); }
inline int clamp16(int value) { return std::clamp(value, -32768, 32767); }

// True when the sound can be edited: it has a format and it is plain PCM.
inline bool editable() { return Doc.Sformat && IsPlainPcm(*Doc.Sformat); }

// The byte offset of frame `frame` in the sample buffer.
inline DWORD frame_offset(LONG frame) { return static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, frame)); }

// True when frames [pos, pos + count) lie within the sound and its buffer.
bool range_in_sound(LONG pos, LONG count);
// True when the selection is a range of the sound that the operations may touch.
inline bool selection_in_sound() { return range_in_sound(Doc.EDpos, Doc.EDSamples); }

// Grows the sound to `frames` frames with AllocSamples; a size the buffer cannot
// address is refused like a failed allocation, with "Out of memory.".
bool grow_sound(std::int64_t frames);
// Shrinks the sound to `frames` frames. A refused resize keeps the larger block, which
// still holds every valid frame, so the shrink always takes effect.
void shrink_sound(LONG frames);

// The effects; each returns false when it gave up without changing anything.
bool normalize_range();
bool speed_slower_range();
bool echo_range();

// A moving wait cursor for the work of one operation.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    // Puts the previous cursor back now (before EndEdit repaints).
    void restore();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = true;
};

} // namespace edit_detail
