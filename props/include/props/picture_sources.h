#pragma once
// Pictures from the files a user can pick: bitmap files, icon files and the icons of
// 16-bit Windows programs and libraries. A picture is always a packed device-independent
// bitmap in one movable, zero-filled global block that the caller owns. Every reader
// treats its file as outside data: sizes and offsets are checked before they are used,
// and a file that does not hold what it claims yields no picture, never a crash.

#include "platform/memory.h"

#include <string>

// The picture of a ".bmp" or ".dib" file (with or without the 14-byte file header, with
// a 40-byte or a 12-byte header, which becomes a 40-byte one), or 0. Pixel rows the file
// does not hold stay zero (black). Pictures larger than kMaxPictureBytes are refused.
HGLOBAL ReadBitmapFile(const std::string& path);

// The first image of a ".ico" file as a packed DIB whose height still counts the mask,
// or 0 (cursor files, short files, images of 64 KB or more).
HGLOBAL ReadIconFile(const std::string& path);

// What ReadExeIcon learnt of a 16-bit executable. Its lists live in local memory blocks.
struct ExeResourceType {
    WORD type_id = 0;
    WORD count = 0;
    HLOCAL entries = 0; // count entries of 12 bytes: offset, length, flags, id, handle, usage
    ExeResourceType* next = nullptr;
};

struct ExeRecord {
    HLOCAL file_name = 0; // a copy of the path, with its terminating zero
    BYTE old_header[64] = {};
    BYTE new_header[64] = {};
    bool has_new_header = false;
    HLOCAL entry_table = 0;
    WORD entry_table_bytes = 0;
    WORD resource_shift = 0;
    ExeResourceType* types = nullptr; // in file order
};

// Error codes of ReadExeIcon (nErr).
constexpr int kExeCannotOpen = -1;
constexpr int kExeNotNewExecutable = -2;
constexpr int kExeShortRead = -3;
constexpr int kExeOutOfMemory = -4;

struct ExeIconResult {
    ExeRecord* record = nullptr; // on success; release it with ReleaseExeRecord
    int nErr = 0;                // 0 on success, else one of the codes above
    HGLOBAL icon = 0;            // the icon image (height counting the mask), or 0
};

// Reads the icon of a 16-bit Windows executable. Old DOS programs succeed without an
// icon; programs of another format ("PE" where "NE" is expected) give kExeNotNewExecutable.
// When an icon group names an icon the icon type does not hold, there is no icon.
ExeIconResult ReadExeIcon(const std::string& path);

void ReleaseExeRecord(ExeRecord* record);

// Halves the stored height of an icon image (toward zero), so the block describes the
// colour image alone. A block too small for a header is left alone.
void HalveIconHeight(HGLOBAL block);

// The largest picture a reader takes (header, colours and pixels).
constexpr DWORD kMaxPictureBytes = 64u << 20;

// The colour count of a bitmap header (12 or 40 bytes at `header`, `size` bytes there):
// biClrUsed when set, else 2, 16 or 256 for 1, 4 or 8 bits, 0 otherwise.
DWORD DibColorCount(const BYTE* header, DWORD size);
