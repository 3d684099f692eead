#pragma once
// What the edit module's files share: sample access, the sound's size changes, and the
// effects in the form the undo handlers need (saying whether they changed anything).

#include "core/document.h"
#include "core/parts.h"
#include "core/sound_format.h"
#include "platform/memory.h"
#include "platform/types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

// The passes over a long range run in parts of at least this many bytes, each on a
// thread of its own (see RangeParts); a shorter range is not worth starting one.
constexpr std::int64_t kMinPartBytes = 1 << 20;

// Runs work(part, first, end) over parts of [0, byte_count) that hold whole frames of
// `frame_bytes`.
inline void in_byte_parts(std::size_t byte_count, std::size_t frame_bytes, const PartWork& work)
{
    RunInParts(static_cast<std::int64_t>(byte_count), static_cast<std::int64_t>(frame_bytes), kMinPartBytes, work);
}

// memcpy of a long range, its parts at once.
// With `fresh`, `to` lies in pages not yet written (a grown sound's new end), which each
// thread takes in one batch for its part before it copies.
inline void copy_in_parts(BYTE* to, const BYTE* from, std::size_t bytes, bool fresh = false)
{
    in_byte_parts(bytes, 1, [=](std::size_t, std::int64_t first, std::int64_t end) {
        if (fresh)
            PrepareForWriting(to + first, static_cast<std::size_t>(end - first));
        std::memcpy(to + first, from + first, static_cast<std::size_t>(end - first));
    });
}

// MoveBytes within the sound or between blocks; where the two places lie apart (a move
// by at least its own length), it is a copy in parts.
inline void move_in_parts(BYTE* to, const BYTE* from, DWORD bytes)
{
    auto const a = reinterpret_cast<std::uintptr_t>(to);
    auto const b = reinterpret_cast<std::uintptr_t>(from);
    std::uintptr_t const apart = a > b ? a - b : b - a;
    if (apart >= bytes)
        copy_in_parts(to, from, bytes);
    else
        MoveBytes(to, from, bytes);
}

// A change that keeps a copy of its range for Undo: the range goes piece by piece, each
// piece first into the copy and then through `change` while it is still in the cache, so
// the sound's bytes come from memory once. A long range is split into parts of whole
// frames that threads do at once, each piece by piece through its own part of the range
// and of the copy. `change` gets the piece's first byte, its offset in the range, its
// length in bytes (whole frames) and the offset of the part it is in; it may run on
// several threads at once, for pieces that never overlap, and the copy is whole only
// when every part is done. Without a copy (there was no memory for it) each part goes
// through `change` at once. Returns the offsets where the parts begin.
template <typename Change>
std::vector<std::int64_t> change_with_copy(BYTE* bytes, std::size_t count, std::size_t frame_bytes, BYTE* copy,
                                           Change change)
{
    constexpr std::int64_t kPieceBytes = 64 * 1024; // a multiple of every frame size
    auto const total = static_cast<std::int64_t>(count);
    std::vector<std::int64_t> parts = RangeParts(total, static_cast<std::int64_t>(frame_bytes), kMinPartBytes);
    RunInParts(parts, total, [&](std::size_t, std::int64_t first, std::int64_t end) {
        auto const part = static_cast<std::size_t>(first);
        if (!copy) {
            change(bytes + first, part, static_cast<std::size_t>(end - first), part);
            return;
        }
        for (std::int64_t offset = first; offset < end; offset += kPieceBytes) {
            auto const n = static_cast<std::size_t>(std::min(kPieceBytes, end - offset));
            std::memcpy(copy + offset, bytes + offset, n);
            change(bytes + offset, static_cast<std::size_t>(offset), n, part);
        }
    });
    return parts;
}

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
