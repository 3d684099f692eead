#pragma once
// Large moves of memory split into disjoint pieces that several threads do at once: the
// system supplies fresh pages, and frees them, on several cores instead of one.

#include "platform/parts.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::detail {

// Makes every page that [bytes, bytes + count) touches present and writable in one call,
// so that the pages of a new mapping come in one batch instead of one fault each, and a
// page of a file that cannot be had (a full file system) is an error here instead of a
// signal in the copy that follows. False where the pages cannot be had or the system
// cannot do this; memory is then faulted in as it is written.
inline bool PopulateForWriting(void* bytes, std::size_t count)
{
#ifdef MADV_POPULATE_WRITE
    static auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto const first = reinterpret_cast<std::uintptr_t>(bytes);
    std::uintptr_t const begin = first / page * page;
    std::uintptr_t const end = (first + count + page - 1) / page * page;
    if (end == begin)
        return true;
    int result = 0;
    do
        result = ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    while (result != 0 && errno == EINTR);
    return result == 0;
#else
    (void)bytes;
    (void)count;
    return false;
#endif
}

// The pieces of `count` bytes: up to `max_pieces`, none shorter than `min_piece` (so
// fewer than twice that is one piece), each starting on a multiple of `align`.
inline platform::Parts LayPieces(std::size_t count, std::size_t min_piece, std::size_t max_pieces, std::size_t align)
{
    auto const bytes = static_cast<std::int64_t>(count);
    auto const grain = static_cast<std::int64_t>(align);
    platform::PartRule const rule{grain, static_cast<std::int64_t>(min_piece), 0, static_cast<unsigned>(max_pieces)};
    return platform::LayParts(bytes, grain, platform::PartCount(bytes, rule));
}

// memcpy of a large range, in up to four pieces copied at once by several threads, each
// making every 1 MiB step of its part of the destination present before copying it (more
// threads only queued for the system's pages); a small range is one memcpy.
inline void CopyInPieces(void* to, const void* from, std::size_t count)
{
    constexpr std::size_t kMinPiece = 2u << 20;
    constexpr std::size_t kMaxPieces = 4;
    constexpr std::size_t kStep = 1u << 20;
    if (count < 2 * kMinPiece) { // one piece, and no parts to lay for it
        std::memcpy(to, from, count);
        return;
    }
    auto const pieces = LayPieces(count, kMinPiece, kMaxPieces, 64 * 1024);
    if (pieces.size() < 2) {
        std::memcpy(to, from, count);
        return;
    }
    platform::RunParts(pieces, [&](std::size_t, std::int64_t first, std::int64_t end) {
        auto* out = static_cast<unsigned char*>(to) + first;
        auto const* in = static_cast<const unsigned char*>(from) + first;
        auto const size = static_cast<std::size_t>(end - first);
        for (std::size_t done = 0; done < size; done += kStep) {
            std::size_t const step = std::min(kStep, size - done);
            PopulateForWriting(out + done, step);
            std::memcpy(out + done, in + done, step);
        }
    });
}

} // namespace platform::detail
