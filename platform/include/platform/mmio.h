#pragma once
// Buffered multimedia file I/O with RIFF chunk navigation, over a disk file or over a
// global memory block.
//
// A file opened with MMIO_CREATE is written as an unnamed file in the folder of its final
// name (a hidden temporary beside it where the file system has no unnamed files) and
// takes that name only when mmioClose finds that every write succeeded and the file is
// on disk, so a failed or killed save never destroys the file that was there and leaves
// nothing behind. mmioClose with MMIO_ABANDON throws such a write away.

#include "platform/memory.h"
#include "platform/types.h"

#include <cstdint>

using FOURCC = DWORD;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
        (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// The four-character code of up to four characters of `text`, blank-padded.
FOURCC mmioStringToFOURCC(const char* text, UINT flags);

// Open flags.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
// Descend flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
// Create-chunk flags.
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
// Chunk state: set on a chunk made by mmioCreateChunk.
constexpr DWORD MMIO_DIRTY = 0x10000000;
// Close flag: discard a file being created instead of putting it in place.
constexpr UINT MMIO_ABANDON = 0x8000;

// Error results.
constexpr UINT MMIOERR_BASE = 256;
constexpr UINT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
constexpr UINT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
constexpr UINT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
constexpr UINT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
constexpr UINT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
constexpr UINT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
constexpr UINT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
constexpr UINT MMIOERR_INVALIDHANDLE = MMIOERR_BASE + 11;

struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;
    // Offset of the data, just past the 8-byte header; 64-bit, so that chunks past 4 GiB
    // are found where they are.
    std::int64_t dwDataOffset = 0;
    DWORD dwFlags = 0;
};

// Opens the file `path`: MMIO_READ for reading (anything but a regular file is refused
// without being opened, see ClassifyFileForReading), MMIO_CREATE | MMIO_WRITE to
// replace or create it (refused when an existing file is not writable). Returns 0 on
// failure.
HMMIO mmioOpen(const char* path, DWORD flags);

// Opens a stream over the first `size` bytes of global block `block` (its GlobalSize when
// `size` is 0xFFFFFFFF). With MMIO_READWRITE or MMIO_WRITE a write past the block's end
// grows it by multiples of `grow_by` bytes (0: writes never grow it). The stream locks
// the block while open; the block stays the caller's. Returns 0 for a dead block.
HMMIO mmioOpenMemory(HGLOBAL block, DWORD size, DWORD grow_by, DWORD flags);

// The block of a memory stream in its current, possibly grown, form.
HGLOBAL mmioGetMemoryBlock(HMMIO stream);

// Closes the stream. For a file being created: puts it in place when every write
// succeeded and MMIO_ABANDON is not given, else removes it. Returns 0 on success.
UINT mmioClose(HMMIO stream, UINT flags);

// Moves up to `count` bytes; returns the number moved, or -1 on error. A write past the
// end of a memory stream that cannot grow is short.
LONG mmioRead(HMMIO stream, void* buffer, LONG count);
LONG mmioWrite(HMMIO stream, const void* buffer, LONG count);
// Origin 0 from the start, 1 from the current position, 2 from the end. Returns the new
// position, or -1, leaving the position, when it would fall before the start or beyond
// what a LONG holds (a file of 2 GiB or more has ends this cannot reach or report).
LONG mmioSeek(HMMIO stream, LONG offset, int origin);
// Moves to the absolute `position`, 64-bit, so that chunks past 2 GiB are reached where
// they are. Returns the position, or -1, leaving the position, for a negative one.
std::int64_t mmioSeekTo(HMMIO stream, std::int64_t position);

// The bytes from the current position to the end of the stream (0 past the end), in 64
// bits, for streams of any length; -1 for a handle that is not a stream.
std::int64_t mmioBytesLeft(HMMIO stream);

// Reads the header of the next chunk. With MMIO_FINDRIFF or MMIO_FINDLIST it skips chunks
// until one with id RIFF or LIST and type ck->fccType; with MMIO_FINDCHUNK until id
// ck->ckid. Within `parent` it fails at the parent's end. After a RIFF or LIST header the
// stream is just past its type. Returns 0, or MMIOERR_CHUNKNOTFOUND.
UINT mmioDescend(HMMIO stream, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);

// Read side: moves to the end of the chunk past its pad byte. For a chunk made by
// mmioCreateChunk: writes the true size into its header and a zero pad byte when that
// size is odd, and leaves the stream after it. Returns 0 or an error.
UINT mmioAscend(HMMIO stream, MMCKINFO* ck, UINT flags);

// Writes a chunk header at the current position (with ck->fccType for RIFF and LIST) and
// a size that mmioAscend corrects. Returns 0 or MMIOERR_CANNOTWRITE.
UINT mmioCreateChunk(HMMIO stream, MMCKINFO* ck, UINT flags);
