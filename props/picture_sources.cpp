/*
 * Turns bitmap files, icon files and the icons of 16-bit executables into packed DIBs in global
 * memory. Each reader opens the path through File, decodes little-endian fields byte by byte,
 * checks sizes and offsets, and only then allocates the block it returns. For executables,
 * walk_resources first records every resource type in the ExeRecord, then lets choose_icon pick an
 * index and load_resource fetch that image. On failure the readers free what they allocated, so
 * the caller owns something only when a result comes back. Icon images keep their doubled height
 * until the caller uses HalveIconHeight.
 */
#include "props/picture_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kInfoHeaderBytes = 40;
constexpr DWORD kCoreHeaderBytes = 12;
constexpr DWORD kReadPiece = 32767;

// Built from single bytes, so the address need not be aligned: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t u16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const BYTE* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }
std::int32_t s32(const BYTE* p) { return static_cast<std::int32_t>(u32(p)); }

void put16(BYTE* p, std::uint16_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void put32(BYTE* p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// A file opened for reading, closed on every path.
class File {
public:
    explicit File(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return m_fd >= 0; }

    // Reads up to `count` bytes; returns the number read (short at the end of the file).
    DWORD read(void* buffer, DWORD count)
    {
        auto* bytes = static_cast<BYTE*>(buffer);
        DWORD done = 0;
        while (done < count) {
            ssize_t const n = ::read(m_fd, bytes + done, count - done);
            // End of file and a read error both end the loop, so callers see either one simply as
            // a short count.
            if (n <= 0)
                break;
            done += static_cast<DWORD>(n);
        }
        return done;
    }

    bool read_exact(void* buffer, DWORD count) { return read(buffer, count) == count; }

    std::int64_t tell() const { return ::lseek(m_fd, 0, SEEK_CUR); }
    bool seek(std::int64_t position) { return position >= 0 && ::lseek(m_fd, position, SEEK_SET) == position; }
    std::int64_t size() const
    {
        // The position is put back afterwards, so a size check does not disturb reading. A file
        // that cannot seek gives -1, and the comparisons in both callers then refuse the image.
        off_t const here = ::lseek(m_fd, 0, SEEK_CUR);
        off_t const end = ::lseek(m_fd, 0, SEEK_END);
        ::lseek(m_fd, here, SEEK_SET);
        return end;
    }

private:
    int m_fd;
};

DWORD color_count_by_bits(DWORD bits)
{
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Row bytes for width w and b bits per pixel, in 64 bits so no header can overflow it.
std::uint64_t row_bytes(std::int64_t width, std::int64_t bits) { return static_cast<std::uint64_t>((width * bits + 31) / 32) * 4; }

HGLOBAL allocate_zeroed(DWORD bytes) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes); }

} // namespace

DWORD DibColorCount(const BYTE* header, DWORD size)
{
    if (size < 4)
        return 0;
    if (u32(header) == kCoreHeaderBytes)
        return size >= 12 ? color_count_by_bits(u16(header + 10)) : 0;
    // The colours-used field occupies bytes 32 to 35, so 36 bytes are enough. Its value is
    // returned as stored, without an upper limit; ReadBitmapFile applies its own.
    if (size < 36)
        return 0;
    DWORD const used = u32(header + 32);
    return used != 0 ? used : color_count_by_bits(u16(header + 14));
}

HGLOBAL ReadBitmapFile(const std::string& path)
{
    File file(path);
    if (!file.is_open())
        return 0;
    std::int64_t const start = file.tell();
    BYTE file_header[14];
    if (!file.read_exact(file_header, sizeof file_header))
        return 0;
    DWORD off_bits = 0;
    // Without the "BM" mark the 14 bytes already belong to the bitmap header, so reading starts
    // again. off_bits then stays 0, meaning that the pixels follow the colour table directly.
    if (file_header[0] == 'B' && file_header[1] == 'M')
        off_bits = u32(file_header + 10);
    else if (!file.seek(start))
        return 0;

    BYTE header[kInfoHeaderBytes];
    // All 40 bytes are read before the kind of header is known, so even a file with a 12-byte
    // header must hold that many.
    if (!file.read_exact(header, sizeof header))
        return 0;
    DWORD colors = DibColorCount(header, sizeof header);
    bool const core = u32(header) == kCoreHeaderBytes;
    if (core) {
        BYTE wide[kInfoHeaderBytes] = {};
        put32(wide, kInfoHeaderBytes);
        // Width and height are sign-extended from 16 bits: a height of 0xFFF0 becomes -16 and
        // stays top-down, while a width above 32767 turns negative and is refused below.
        put32(wide + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(u16(header + 4)))));
        put32(wide + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(u16(header + 6)))));
        put16(wide + 12, u16(header + 8));
        put16(wide + 14, u16(header + 10));
        put32(wide + 32, colors);
        put32(wide + 36, colors);
        std::memcpy(header, wide, sizeof wide);
        // Only 12 of the 40 bytes were header; going back 28 puts the file at the first colour
        // entry.
        if (!file.seek(file.tell() - 28))
            return 0;
    } else if (u32(header) != kInfoHeaderBytes) {
        return 0;
    }

    // A colour table larger than 8 bits can address, or a bitmap whose pixels would not
    // fit a picture, is not a picture this program takes.
    if (colors > 256)
        return 0;
    std::int64_t const width = s32(header + 4);
    std::int64_t const height = s32(header + 8);
    DWORD const bits = u16(header + 14);
    if (width <= 0 || height == 0 || bits == 0 || bits > 32)
        return 0;
    std::uint64_t image = u32(header + 20);
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, so 32 bytes, and 5 rows take
    // 160. A negative height counts by its absolute value. Even the largest width and height at 32
    // bits fit in the unsigned 64-bit product.
    if (image == 0)
        image = row_bytes(width, bits) * static_cast<std::uint64_t>(height < 0 ? -height : height);
    DWORD const table_bytes = colors * 4;
    // With at most 256 colours the table is at most 1024 bytes, so the subtraction cannot wrap,
    // and the total computed later fits a DWORD.
    if (image > kMaxPictureBytes - kInfoHeaderBytes - table_bytes)
        return 0;
    // The derived size and colour count are written into the header, so later users of the block
    // find them filled in.
    put32(header + 20, static_cast<std::uint32_t>(image));
    if (u32(header + 32) == 0)
        put32(header + 32, colors);

    HGLOBAL block = allocate_zeroed(kInfoHeaderBytes + table_bytes);
    auto* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    std::memcpy(bytes, header, kInfoHeaderBytes);
    if (colors != 0) {
        BYTE* table = bytes + kInfoHeaderBytes;
        if (core) {
            file.read(table, colors * 3);
            // Entry 5 is read from bytes 15 to 17 and written to 20 to 23, leaving entries 0 to 4
            // untouched; going upwards would overwrite entries not yet read. Low entries overlap
            // themselves, so all three bytes are fetched before any is stored.
            for (DWORD i = colors; i-- > 0;) { // widen in place, last entry first
                BYTE const blue = table[i * 3];
                BYTE const green = table[i * 3 + 1];
                BYTE const red = table[i * 3 + 2];
                table[i * 4] = blue;
                table[i * 4 + 1] = green;
                table[i * 4 + 2] = red;
                table[i * 4 + 3] = 0;
            }
        } else {
            file.read(table, table_bytes);
        }
    }
    // Unlocked before it grows, because growing may move the memory. The old pointer is dead after
    // that and is fetched again below.
    GlobalUnlock(block);

    if (off_bits != 0)
        file.seek(start + off_bits);
    auto const total = static_cast<DWORD>(kInfoHeaderBytes + table_bytes + image);
    if (!GlobalReAlloc(block, total, GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        // A failed GlobalReAlloc leaves the original block allocated, so it still has to be freed.
        GlobalFree(block);
        return 0;
    }
    bytes = static_cast<BYTE*>(GlobalLock(block));
    BYTE* pixels = bytes + kInfoHeaderBytes + table_bytes;
    // An image of 100000 bytes is read as three pieces of 32767 and one of 1699.
    for (DWORD done = 0; done < image;) {
        DWORD const piece = std::min<DWORD>(kReadPiece, static_cast<DWORD>(image) - done);
        DWORD const got = file.read(pixels + done, piece);
        done += got;
        if (got < piece)
            break; // a short file leaves the rest black
    }
    GlobalUnlock(block);
    return block;
}

HGLOBAL ReadIconFile(const std::string& path)
{
    File file(path);
    if (!file.is_open())
        return 0;
    BYTE directory[6];
    BYTE entry[16];
    if (!file.read_exact(directory, sizeof directory) || !file.read_exact(entry, sizeof entry))
        return 0;
    if (u16(directory + 2) != 1)
        return 0;
    DWORD const size = u32(entry + 8);
    DWORD const offset = u32(entry + 12);
    // An image of 64 KB or more is not taken; nor one the file cannot hold.
    if (size == 0 || size > 0xFFFF || static_cast<std::int64_t>(offset) + size > file.size())
        return 0;
    HGLOBAL block = allocate_zeroed(size);
    auto* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    // The range was checked against the file size, so a short read here means the read itself
    // failed. Unlike a bitmap with missing rows, such an icon is dropped.
    bool const ok = file.seek(offset) && file.read(bytes, size) == size;
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        return 0;
    }
    return block;
}

void HalveIconHeight(HGLOBAL block)
{
    // Twelve bytes cover the height field of either header: bytes 6 and 7 in the short one, 8 to
    // 11 in the long one.
    if (GlobalSize(block) < 12)
        return;
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    if (u32(bytes) == kCoreHeaderBytes) {
        auto const height = static_cast<std::int16_t>(u16(bytes + 6));
        put16(bytes + 6, static_cast<std::uint16_t>(height / 2));
    } else {
        // A stored height of 64 becomes 32, and -64 becomes -32. Nothing marks the block as done,
        // so a second call would halve it again.
        put32(bytes + 8, static_cast<std::uint32_t>(s32(bytes + 8) / 2));
    }
    GlobalUnlock(block);
}

namespace {

constexpr WORD kTypeGroupIcon = 14;
constexpr WORD kTypeIcon = 3;
constexpr DWORD kResourceEntryBytes = 12;

void free_local(HLOCAL& block)
{
    if (block)
        LocalFree(block);
    block = 0;
}

// The executable's records are small records of the local heap, so a failed allocation
// is seen and reported like any other.
template <typename Record> Record* new_record()
{
    HLOCAL const block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(Record));
    void* memory = block ? LocalLock(block) : nullptr;
    if (!memory) {
        if (block)
            LocalFree(block);
        return nullptr;
    }
    return new (memory) Record{};
}

template <typename Record> void delete_record(Record* record)
{
    // Only the address is at hand, so the handle is looked up from it. The destructor must run
    // while the memory still exists.
    record->~Record();
    LocalFree(GlobalHandle(record));
}

// Loads resource `index` of `type`: offset and length shifted by the alignment count, the
// bytes the file holds of it, in a new zero-filled block.
HGLOBAL load_resource(File& file, const ExeRecord& record, const ExeResourceType& type, WORD index)
{
    // Limiting the shift to 31 keeps a 16-bit value well inside 64 bits. With a shift of 4, a
    // stored offset of 0x120 means byte 0x1200 and a stored length of 0x2F means 752 bytes.
    if (index >= type.count || record.resource_shift >= 32)
        return 0;
    auto const* entries = static_cast<const BYTE*>(LocalLock(type.entries));
    const BYTE* entry = entries + static_cast<std::size_t>(index) * kResourceEntryBytes;
    std::uint64_t const offset = static_cast<std::uint64_t>(u16(entry)) << record.resource_shift;
    std::uint64_t length = static_cast<std::uint64_t>(u16(entry + 2)) << record.resource_shift;
    LocalUnlock(type.entries);
    std::int64_t const file_size = file.size();
    if (static_cast<std::int64_t>(offset) >= file_size || length == 0)
        return 0;
    // Lengths are counted in whole alignment units, so the last resource may seem to run past the
    // end. At offset 4608 in a file of 5000 bytes, 752 is cut to 392.
    length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(file_size) - offset);
    if (length > kMaxPictureBytes)
        return 0;
    HGLOBAL block = allocate_zeroed(static_cast<DWORD>(length));
    auto* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    if (file.seek(static_cast<std::int64_t>(offset)))
        file.read(bytes, static_cast<DWORD>(length));
    GlobalUnlock(block);
    return block;
}

// The icon id - 1 the first icon group names for a picture of more than two colours.
void choose_icon(HGLOBAL group, int& icon_index)
{
    DWORD const size = GlobalSize(group);
    auto const* bytes = static_cast<const BYTE*>(GlobalLock(group));
    if (size >= 6) {
        DWORD const count = u16(bytes + 4);
        // Entries of 14 bytes follow a 6-byte header. The count is not taken on its word: a block
        // of 34 bytes yields two entries at most, however many it claims.
        for (DWORD i = 0; i < count && 6 + (i + 1) * 14 <= size; ++i) {
            const BYTE* entry = bytes + 6 + i * 14;
            // The id becomes a zero-based position, so id 3 gives index 2; this relies on icons
            // being numbered from 1 in table order. If no entry qualifies, the index stays 0, and
            // an id of 0 gives -1, which walk_resources refuses.
            if (entry[2] > 2) {
                icon_index = static_cast<int>(u16(entry + 12)) - 1;
                break;
            }
        }
    }
    GlobalUnlock(group);
}

int walk_resources(File& file, ExeRecord& record, std::int64_t new_header_offset, HGLOBAL& icon)
{
    WORD const table = u16(record.new_header + 0x24);
    WORD const resident_names = u16(record.new_header + 0x26);
    // Equal offsets mean that the resource table is empty, which is a success without an icon.
    if (table == resident_names)
        return 0;
    if (!file.seek(new_header_offset + table))
        return kExeShortRead;
    BYTE shift[2];
    if (!file.read_exact(shift, 2))
        return kExeShortRead;
    record.resource_shift = u16(shift);

    ExeResourceType** tail = &record.types;
    for (;;) {
        BYTE entry[8];
        if (!file.read_exact(entry, 8))
            return kExeShortRead;
        WORD const type_id = u16(entry);
        if (type_id == 0)
            break;
        auto* type = new_record<ExeResourceType>();
        if (!type)
            return kExeOutOfMemory;
        type->type_id = type_id;
        type->count = u16(entry + 2);
        *tail = type;
        // The type is linked into the record before its entries are allocated, so a failure from
        // here on still lets ReleaseExeRecord find and free it.
        tail = &type->next;
        DWORD const bytes = type->count * kResourceEntryBytes;
        type->entries = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
        if (!type->entries)
            return kExeOutOfMemory;
        bool const read = file.read_exact(LocalLock(type->entries), bytes);
        LocalUnlock(type->entries);
        if (!read)
            return kExeShortRead;
    }

    // The walk ends at the icon type, so a group counts only when it comes earlier in the file;
    // otherwise the first icon is taken.
    int icon_index = 0;
    for (ExeResourceType* type = record.types; type; type = type->next) {
        // The high bit marks a numeric type id: 0x8003 becomes 3, the icon type.
        WORD const id = type->type_id & 0x7FFF;
        if (id == kTypeGroupIcon) {
            if (HGLOBAL group = load_resource(file, record, *type, 0)) {
                choose_icon(group, icon_index);
                GlobalFree(group);
            }
        } else if (id == kTypeIcon) {
            // An index the icon type does not hold means the tables disagree: no icon.
            if (icon_index >= 0 && icon_index < type->count)
                icon = load_resource(file, record, *type, static_cast<WORD>(icon_index));
            return 0;
        }
    }
    return 0;
}

} // namespace

void ReleaseExeRecord(ExeRecord* record)
{
    if (!record)
        return;
    free_local(record->file_name);
    free_local(record->entry_table);
    for (ExeResourceType* type = record->types; type;) {
        ExeResourceType* next = type->next;
        free_local(type->entries);
        delete_record(type);
        type = next;
    }
    delete_record(record);
}

ExeIconResult ReadExeIcon(const std::string& path)
{
    auto fail = [](ExeRecord* record, int code, HGLOBAL icon = 0) {
        // Once the record exists, each failure leaves through here, so a half-filled record is
        // released whichever step went wrong.
        if (icon)
            GlobalFree(icon);
        ReleaseExeRecord(record);
        return ExeIconResult{nullptr, code, 0};
    };
    auto* record = new_record<ExeRecord>();
    if (!record)
        return ExeIconResult{nullptr, kExeOutOfMemory, 0};
    File file(path);
    if (!file.is_open())
        return fail(record, kExeCannotOpen);
    record->file_name = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, static_cast<DWORD>(path.size() + 1));
    if (!record->file_name)
        return fail(record, kExeOutOfMemory);
    std::memcpy(LocalLock(record->file_name), path.c_str(), path.size() + 1);
    LocalUnlock(record->file_name);

    if (!file.read_exact(record->old_header, 64))
        return fail(record, kExeShortRead);
    if (u16(record->old_header) != 0x5A4D)
        return fail(record, kExeNotNewExecutable);
    // The word at 0x18 is the offset of the relocation table. Below 0x40 the table starts inside
    // the area that would hold the new header's offset at 0x3C, so that field is not read.
    if (u16(record->old_header + 0x18) < 0x40)
        return ExeIconResult{record, 0, 0}; // an old DOS program: no new header, no icon

    std::int64_t const new_header_offset = u32(record->old_header + 0x3C);
    if (!file.seek(new_header_offset) || !file.read_exact(record->new_header, 64))
        return fail(record, kExeShortRead);
    // The letters "NE" read as a little-endian word; a "PE" program gives 0x4550 and is refused.
    if (u16(record->new_header) != 0x454E)
        return fail(record, kExeNotNewExecutable);
    record->has_new_header = true;

    record->entry_table_bytes = u16(record->new_header + 6);
    record->entry_table = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, record->entry_table_bytes);
    if (!record->entry_table)
        return fail(record, kExeOutOfMemory);
    bool const entries_read = file.seek(new_header_offset + u16(record->new_header + 4)) &&
        file.read_exact(LocalLock(record->entry_table), record->entry_table_bytes);
    LocalUnlock(record->entry_table);
    if (!entries_read)
        return fail(record, kExeShortRead);

    HGLOBAL icon = 0;
    // The byte at 0x36 names the target system, and 2 is Windows. Any other value skips the
    // resources and still succeeds, without an icon.
    if (record->new_header[0x36] == 2) {
        int const result = walk_resources(file, *record, new_header_offset, icon);
        if (result < 0)
            return fail(record, result, icon);
    }
    return ExeIconResult{record, 0, icon};
}
