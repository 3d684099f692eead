#pragma once
// Large moves of memory split into disjoint pieces that several threads do at once: the
// system supplies fresh pages, and frees them, on several cores instead of one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::detail {

// Makes the whole pages within [bytes, bytes + count) present and writable in one call,
// so that the pages of a new mapping come in one batch instead of one fault each. Does
// nothing where the system cannot; the memory is then faulted in as it is written.
inline void PopulateForWriting(void* bytes, std::size_t count)
{
#ifdef MADV_POPULATE_WRITE
    static std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto const first = reinterpret_cast<std::uintptr_t>(bytes);
    std::uintptr_t const begin = (first + page - 1) / page * page;
    std::uintptr_t const end = (first + count) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)count;
#endif
}

// How `count` bytes are cut: `pieces` pieces of `length` bytes (the last one shorter),
// each starting on a multiple of `align`. One piece when the work is too small to share.
struct PieceLayout {
    std::size_t pieces = 1;
    std::size_t length = 0;

    std::size_t start(std::size_t index) const { return index * length; }
    std::size_t size(std::size_t index, std::size_t count) const { return std::min(length, count - start(index)); }
};

inline PieceLayout LayPieces(std::size_t count, std::size_t min_piece, std::size_t max_pieces, std::size_t align)
{
    std::size_t const cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t pieces = std::min({max_pieces, cores, min_piece == 0 ? max_pieces : count / min_piece});
    if (pieces < 2)
        return PieceLayout{1, count};
    std::size_t const length = (count / pieces + align - 1) / align * align;
    // Rounding up may leave the last piece empty: it is not made.
    pieces = (count + length - 1) / length;
    return PieceLayout{pieces, length};
}

// Runs work(index) for every piece of `layout`: the calling thread does piece 0 and every
// piece no thread could be had for, so the work is done also where no thread can be
// started. Returns when every piece is done.
template <class Work>
void RunPieces(const PieceLayout& layout, Work&& work)
{
    std::vector<std::jthread> helpers;
    std::size_t started = 1;
    if (layout.pieces > 1) {
        helpers.reserve(layout.pieces - 1);
        for (; started < layout.pieces; ++started) {
            try {
                helpers.emplace_back([&work, started] { work(started); });
            } catch (std::system_error const&) {
                break; // no thread to be had: this one does the rest
            }
        }
    }
    work(std::size_t{0});
    for (std::size_t i = started; i < layout.pieces; ++i)
        work(i);
}

// memcpy of a large range, in up to four pieces copied at once by several threads, each
// making every 1 MiB step of its part of the destination present before copying it (more
// threads only queued for the system's pages); a small range is one memcpy.
inline void CopyInPieces(void* to, const void* from, std::size_t count)
{
    constexpr std::size_t kMinPiece = 2u << 20;
    constexpr std::size_t kMaxPieces = 4;
    constexpr std::size_t kStep = 1u << 20;
    auto const layout = LayPieces(count, kMinPiece, kMaxPieces, 64 * 1024);
    if (layout.pieces < 2) {
        std::memcpy(to, from, count);
        return;
    }
    RunPieces(layout, [&](std::size_t i) {
        auto* out = static_cast<unsigned char*>(to) + layout.start(i);
        auto const* in = static_cast<const unsigned char*>(from) + layout.start(i);
        std::size_t const size = layout.size(i, count);
        for (std::size_t done = 0; done < size; done += kStep) {
            std::size_t const step = std::min(kStep, size - done);
            PopulateForWriting(out + done, step);
            std::memcpy(out + done, in + done, step);
        }
    });
}

} // namespace platform::detail
