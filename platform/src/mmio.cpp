#include "platform/mmio.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Stream {
public:
    virtual ~Stream() = default;
    virtual LONG read(void* buffer, LONG count) = 0;
    virtual LONG write(const void* buffer, LONG count) = 0;
    // Absolute positioning; returns false when the position cannot be reached.
    virtual bool seek_to(std::int64_t position) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t end() const = 0;
    virtual UINT close(UINT flags) = 0;
};

class FileStream final : public Stream {
public:
    // Reading an existing file.
    static std::unique_ptr<FileStream> open_for_reading(const char* path)
    {
        FILE* file = std::fopen(path, "rb");
        if (!file)
            return nullptr;
        struct stat info {};
        if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
            std::fclose(file);
            return nullptr;
        }
        return std::unique_ptr<FileStream>(new FileStream(file, {}, {}));
    }

    // Creating or replacing `path` through a temporary file beside it.
    static std::unique_ptr<FileStream> open_for_creating(const char* path)
    {
        std::string target = path;
        struct stat info {};
        bool const exists = ::stat(path, &info) == 0;
        mode_t mode = 0;
        if (exists) {
            if (!S_ISREG(info.st_mode) || IsFileReadOnly(path))
                return nullptr;
            // Replace the file a symbolic link points at, not the link.
            if (char* real = ::realpath(path, nullptr)) {
                target = real;
                std::free(real);
            }
            mode = info.st_mode & 07777;
        } else {
            mode_t const mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        auto const slash = target.find_last_of('/');
        std::string const dir = slash == std::string::npos ? std::string{"."} : target.substr(0, slash);
        std::string const base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string temp = dir + "/." + base + ".XXXXXX";
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        int const fd = ::mkstemp(name.data());
        if (fd < 0)
            return nullptr;
        temp = name.data();
        ::fchmod(fd, mode);
        FILE* file = ::fdopen(fd, "w+b");
        if (!file) {
            ::close(fd);
            ::unlink(temp.c_str());
            return nullptr;
        }
        return std::unique_ptr<FileStream>(new FileStream(file, std::move(temp), std::move(target)));
    }

    ~FileStream() override
    {
        if (m_file)
            close(MMIO_ABANDON);
    }

    LONG read(void* buffer, LONG count) override
    {
        if (count < 0)
            return -1;
        std::size_t const got = std::fread(buffer, 1, static_cast<std::size_t>(count), m_file);
        if (got < static_cast<std::size_t>(count))
            std::clearerr(m_file);
        return static_cast<LONG>(got);
    }

    LONG write(const void* buffer, LONG count) override
    {
        if (count < 0 || m_temp.empty())
            return -1;
        std::size_t const put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), m_file);
        if (put < static_cast<std::size_t>(count))
            m_failed = true;
        return static_cast<LONG>(put);
    }

    bool seek_to(std::int64_t position) override
    {
        if (position < 0 || position > LONG_MAX)
            return false;
        return ::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0;
    }

    std::int64_t position() const override { return ::ftello(m_file); }

    std::int64_t end() const override
    {
        struct stat info {};
        std::fflush(m_file);
        return fstat(fileno(m_file), &info) == 0 ? info.st_size : 0;
    }

    UINT close(UINT flags) override
    {
        FILE* file = m_file;
        m_file = nullptr;
        if (m_temp.empty())
            return std::fclose(file) == 0 ? 0 : MMIOERR_CANNOTCLOSE;
        bool ok = !m_failed && (flags & MMIO_ABANDON) == 0;
        ok = ok && std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
        ok = (std::fclose(file) == 0) && ok;
        if (ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0)
            return 0;
        ::unlink(m_temp.c_str());
        return (flags & MMIO_ABANDON) ? 0 : MMIOERR_CANNOTWRITE;
    }

private:
    FileStream(FILE* file, std::string temp, std::string target)
        : m_file(file)
        , m_temp(std::move(temp))
        , m_target(std::move(target))
    {
    }

    FILE* m_file;
    std::string m_temp;   // empty when reading
    std::string m_target; // the name the file gets when the write succeeded
    bool m_failed = false;
};

class MemoryStream final : public Stream {
public:
    MemoryStream(HGLOBAL block, BYTE* data, DWORD size, DWORD grow_by, bool writable)
        : m_block(block)
        , m_data(data)
        , m_end(size)
        , m_grow_by(grow_by)
        , m_writable(writable)
    {
    }

    ~MemoryStream() override
    {
        if (m_block)
            close(0);
    }

    LONG read(void* buffer, LONG count) override
    {
        if (count < 0)
            return -1;
        std::int64_t const available = std::max<std::int64_t>(0, m_end - m_position);
        auto const n = static_cast<LONG>(std::min<std::int64_t>(count, available));
        if (n > 0)
            std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(n));
        m_position += n;
        return n;
    }

    LONG write(const void* buffer, LONG count) override
    {
        if (count < 0 || !m_writable)
            return -1;
        std::int64_t const wanted_end = m_position + count;
        if (wanted_end > GlobalSize(m_block))
            grow(wanted_end);
        std::int64_t const room = std::max<std::int64_t>(0, GlobalSize(m_block) - m_position);
        auto const n = static_cast<LONG>(std::min<std::int64_t>(count, room));
        if (n > 0)
            std::memcpy(m_data + m_position, buffer, static_cast<std::size_t>(n));
        m_position += n;
        m_end = std::max(m_end, m_position);
        return n;
    }

    bool seek_to(std::int64_t position) override
    {
        if (position < 0 || position > LONG_MAX)
            return false;
        m_position = position;
        return true;
    }

    std::int64_t position() const override { return m_position; }
    std::int64_t end() const override { return m_end; }

    UINT close(UINT) override
    {
        GlobalUnlock(m_block);
        m_block = 0;
        return 0;
    }

    HGLOBAL block() const { return m_block; }

private:
    void grow(std::int64_t wanted_end)
    {
        if (m_grow_by == 0)
            return;
        std::int64_t const size = GlobalSize(m_block);
        std::int64_t const steps = (wanted_end - size + m_grow_by - 1) / m_grow_by;
        std::int64_t const new_size = size + steps * m_grow_by;
        if (new_size > kMaxGlobalBlockBytes)
            return;
        if (!GlobalReAlloc(m_block, static_cast<DWORD>(new_size), GMEM_MOVEABLE | GMEM_ZEROINIT))
            return;
        // The block may have moved; the lock count is unchanged by the resize.
        m_data = static_cast<BYTE*>(GlobalLock(m_block));
        GlobalUnlock(m_block);
    }

    HGLOBAL m_block;
    BYTE* m_data;
    std::int64_t m_end;
    std::int64_t m_position = 0;
    DWORD m_grow_by;
    bool m_writable;
};

std::vector<std::unique_ptr<Stream>>& streams()
{
    static std::vector<std::unique_ptr<Stream>> table(1);
    return table;
}

HMMIO add_stream(std::unique_ptr<Stream> stream)
{
    auto& table = streams();
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(stream);
            return static_cast<HMMIO>(i);
        }
    }
    if (table.size() > 0xFFFF)
        return 0;
    table.push_back(std::move(stream));
    return static_cast<HMMIO>(table.size() - 1);
}

Stream* find_stream(HMMIO handle)
{
    auto& table = streams();
    return handle < table.size() ? table[handle].get() : nullptr;
}

bool read_dword(Stream& stream, DWORD& value)
{
    BYTE bytes[4];
    if (stream.read(bytes, 4) != 4)
        return false;
    value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
        (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    return true;
}

bool write_dword(Stream& stream, DWORD value)
{
    BYTE const bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    return stream.write(bytes, 4) == 4;
}

} // namespace

FOURCC mmioStringToFOURCC(const char* text, UINT)
{
    char code[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text && text[i]; ++i)
        code[i] = text[i];
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

HMMIO mmioOpen(const char* path, DWORD flags)
{
    if (!path)
        return 0;
    std::unique_ptr<Stream> stream;
    if (flags & MMIO_CREATE) {
        if ((flags & (MMIO_WRITE | MMIO_READWRITE)) == 0)
            return 0;
        stream = FileStream::open_for_creating(path);
    } else if ((flags & (MMIO_WRITE | MMIO_READWRITE)) == 0) {
        stream = FileStream::open_for_reading(path);
    }
    return stream ? add_stream(std::move(stream)) : 0;
}

HMMIO mmioOpenMemory(HGLOBAL block, DWORD size, DWORD grow_by, DWORD flags)
{
    auto* data = static_cast<BYTE*>(GlobalLock(block));
    if (!data)
        return 0;
    DWORD const block_size = GlobalSize(block);
    if (size == 0xFFFFFFFF || size > block_size)
        size = block_size;
    bool const writable = (flags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
    // A stream that is written starts empty; one that is read or updated holds the bytes.
    DWORD const end = (flags & MMIO_WRITE) && !(flags & MMIO_READWRITE) ? 0 : size;
    HMMIO handle = add_stream(std::make_unique<MemoryStream>(block, data, end, grow_by, writable));
    if (!handle)
        GlobalUnlock(block);
    return handle;
}

HGLOBAL mmioGetMemoryBlock(HMMIO handle)
{
    auto* memory = dynamic_cast<MemoryStream*>(find_stream(handle));
    return memory ? memory->block() : 0;
}

UINT mmioClose(HMMIO handle, UINT flags)
{
    Stream* stream = find_stream(handle);
    if (!stream)
        return MMIOERR_INVALIDHANDLE;
    UINT const result = stream->close(flags);
    streams()[handle].reset();
    return result;
}

LONG mmioRead(HMMIO handle, void* buffer, LONG count)
{
    Stream* stream = find_stream(handle);
    return stream ? stream->read(buffer, count) : -1;
}

LONG mmioWrite(HMMIO handle, const void* buffer, LONG count)
{
    Stream* stream = find_stream(handle);
    return stream ? stream->write(buffer, count) : -1;
}

LONG mmioSeek(HMMIO handle, LONG offset, int origin)
{
    Stream* stream = find_stream(handle);
    if (!stream)
        return -1;
    std::int64_t base = 0;
    if (origin == 1)
        base = stream->position();
    else if (origin == 2)
        base = stream->end();
    else if (origin != 0)
        return -1;
    std::int64_t const target = base + offset;
    if (!stream->seek_to(target))
        return -1;
    return static_cast<LONG>(target);
}

UINT mmioDescend(HMMIO handle, MMCKINFO* ck, const MMCKINFO* parent, UINT flags)
{
    Stream* stream = find_stream(handle);
    if (!stream || !ck)
        return MMIOERR_INVALIDHANDLE;
    std::int64_t const parent_end =
        parent ? static_cast<std::int64_t>(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    FOURCC const wanted_id = ck->ckid;
    FOURCC const wanted_type = ck->fccType;
    for (;;) {
        std::int64_t const start = stream->position();
        if (start >= parent_end)
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!read_dword(*stream, found.ckid) || !read_dword(*stream, found.cksize))
            return MMIOERR_CHUNKNOTFOUND;
        found.dwDataOffset = static_cast<DWORD>(start + 8);
        bool const has_type = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (has_type && !read_dword(*stream, found.fccType))
            return MMIOERR_CHUNKNOTFOUND;
        bool matches = true;
        if (flags & MMIO_FINDRIFF)
            matches = found.ckid == FOURCC_RIFF && found.fccType == wanted_type;
        else if (flags & MMIO_FINDLIST)
            matches = found.ckid == FOURCC_LIST && found.fccType == wanted_type;
        else if (flags & MMIO_FINDCHUNK)
            matches = found.ckid == wanted_id;
        if (matches) {
            *ck = found;
            return 0;
        }
        std::int64_t const next = start + 8 + found.cksize + (found.cksize & 1);
        if (!stream->seek_to(next))
            return MMIOERR_CHUNKNOTFOUND;
    }
}

UINT mmioAscend(HMMIO handle, MMCKINFO* ck, UINT)
{
    Stream* stream = find_stream(handle);
    if (!stream || !ck)
        return MMIOERR_INVALIDHANDLE;
    if (ck->dwFlags & MMIO_DIRTY) {
        std::int64_t const end = stream->position();
        std::int64_t const size = end - ck->dwDataOffset;
        if (size < 0 || size > 0xFFFFFFFFll)
            return MMIOERR_CANNOTWRITE;
        if (size & 1) {
            BYTE const pad = 0;
            if (stream->write(&pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        std::int64_t const after = stream->position();
        if (static_cast<DWORD>(size) != ck->cksize) {
            if (!stream->seek_to(ck->dwDataOffset - 4) || !write_dword(*stream, static_cast<DWORD>(size)) ||
                !stream->seek_to(after))
                return MMIOERR_CANNOTWRITE;
        }
        ck->cksize = static_cast<DWORD>(size);
        ck->dwFlags &= ~MMIO_DIRTY;
        return 0;
    }
    std::int64_t const next = static_cast<std::int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    return stream->seek_to(next) ? 0 : MMIOERR_CANNOTSEEK;
}

UINT mmioCreateChunk(HMMIO handle, MMCKINFO* ck, UINT flags)
{
    Stream* stream = find_stream(handle);
    if (!stream || !ck)
        return MMIOERR_INVALIDHANDLE;
    if (flags & MMIO_CREATERIFF)
        ck->ckid = FOURCC_RIFF;
    else if (flags & MMIO_CREATELIST)
        ck->ckid = FOURCC_LIST;
    bool const has_type = ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST;
    std::int64_t const start = stream->position();
    ck->cksize = has_type ? 4 : 0;
    if (!write_dword(*stream, ck->ckid) || !write_dword(*stream, ck->cksize))
        return MMIOERR_CANNOTWRITE;
    if (has_type && !write_dword(*stream, ck->fccType))
        return MMIOERR_CANNOTWRITE;
    ck->dwDataOffset = static_cast<DWORD>(start + 8);
    ck->dwFlags = MMIO_DIRTY;
    return 0;
}
