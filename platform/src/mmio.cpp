#include "platform/mmio.h"

#include "platform/files.h"

#include "pieces.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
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

// A file read or written through a buffer of its own. Small reads and writes (chunk
// headers, a record) go through the buffer; a large one (the samples) moves straight
// between the file and the caller's memory, so the bytes are copied once. Positions
// are 64-bit: a stream's chunks are found wherever they are, also past 4 GiB.
class FileStream final : public Stream {
public:
    // Reading an existing regular file. A FIFO, a device or a directory is refused
    // before it is opened, so that opening it can never wait for a writer.
    static std::unique_ptr<FileStream> open_for_reading(const char* path)
    {
        if (ClassifyFileForReading(path) != FileForReading::readable)
            return nullptr;
        // O_NONBLOCK keeps a FIFO put in the file's place since the check from holding
        // the open; the check after opening refuses it.
        int const fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        auto stream = std::unique_ptr<FileStream>(new FileStream(fd, {}));
        stream->m_size = info.st_size;
        return stream;
    }

    // Creating or replacing `path`. The new file has no name until it is complete: it is
    // made unnamed in the target's folder and linked into place by close, so a save that
    // is killed leaves nothing behind. Where the file system cannot make unnamed files it
    // is a hidden temporary beside the target, renamed over it at the end.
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
        Placement place{std::move(target), {}};
        int fd = ::open(place.folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return nullptr;
            std::string temp = place.temporary_pattern();
            fd = ::mkstemp(temp.data());
            if (fd < 0)
                return nullptr;
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            place.named_temporary = std::move(temp);
        }
        ::fchmod(fd, mode);
        return std::unique_ptr<FileStream>(new FileStream(fd, std::move(place)));
    }

    ~FileStream() override
    {
        if (m_fd >= 0)
            close(MMIO_ABANDON);
    }

    LONG read(void* buffer, LONG count) override
    {
        if (count < 0)
            return -1;
        if (m_writing && !flush())
            return -1;
        auto* out = static_cast<BYTE*>(buffer);
        std::size_t const wanted = static_cast<std::size_t>(count);
        std::size_t done = 0;
        // What the buffer already holds at the position.
        if (m_position >= m_buffer_start && m_position < m_buffer_start + static_cast<std::int64_t>(m_buffer_bytes)) {
            auto const at = static_cast<std::size_t>(m_position - m_buffer_start);
            std::size_t const n = std::min(wanted, m_buffer_bytes - at);
            std::memcpy(out, m_buffer.data() + at, n);
            done = n;
        }
        if (done < wanted && wanted - done >= kBufferBytes) {
            // A large read goes straight into the caller's memory.
            std::int64_t const got = read_in_pieces(m_position + static_cast<std::int64_t>(done), out + done, wanted - done);
            if (got > 0)
                done += static_cast<std::size_t>(got);
        } else if (done < wanted) {
            fill(m_position + static_cast<std::int64_t>(done));
            std::size_t const n = std::min(wanted - done, m_buffer_bytes);
            std::memcpy(out + done, m_buffer.data(), n);
            done += n;
        }
        m_position += static_cast<std::int64_t>(done);
        return static_cast<LONG>(done);
    }

    LONG write(const void* buffer, LONG count) override
    {
        if (count < 0 || !m_place)
            return -1;
        auto const* in = static_cast<const BYTE*>(buffer);
        auto const n = static_cast<std::size_t>(count);
        if (!m_writing || m_position != m_buffer_start + static_cast<std::int64_t>(m_buffer_bytes)) {
            if (!flush())
                return fail_write();
            m_buffer_start = m_position;
            m_writing = true;
        }
        if (m_buffer_bytes + n > kBufferBytes) {
            if (!flush())
                return fail_write();
            m_buffer_start = m_position;
            m_writing = true;
        }
        if (n >= kBufferBytes) {
            // A large write goes straight from the caller's memory to the file.
            if (!write_large(m_position, in, n))
                return fail_write();
            m_buffer_start = m_position + static_cast<std::int64_t>(n);
        } else {
            std::memcpy(m_buffer.data() + m_buffer_bytes, in, n);
            m_buffer_bytes += n;
        }
        m_position += static_cast<std::int64_t>(n);
        m_size = std::max(m_size, m_position);
        return count;
    }

    bool seek_to(std::int64_t position) override
    {
        if (position < 0)
            return false;
        m_position = position;
        return true;
    }

    std::int64_t position() const override { return m_position; }
    std::int64_t end() const override { return m_size; }

    UINT close(UINT flags) override
    {
        if (!m_place) {
            int const fd = std::exchange(m_fd, -1);
            return ::close(fd) == 0 ? 0 : MMIOERR_CANNOTCLOSE;
        }
        bool ok = !m_failed && (flags & MMIO_ABANDON) == 0;
        ok = ok && flush();
        int const fd = std::exchange(m_fd, -1);
        ok = ok && ::fsync(fd) == 0;
        ok = ok && m_place->put_in_place(fd);
        ok = ::close(fd) == 0 && ok;
        if (!ok && !m_place->named_temporary.empty())
            ::unlink(m_place->named_temporary.c_str());
        if (ok)
            m_place->sync_folder();
        if (ok || (flags & MMIO_ABANDON))
            return 0;
        return MMIOERR_CANNOTWRITE;
    }

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    // A read of twice this and more is split into pieces of at least this, read at once
    // by several threads into their own parts of the caller's memory: copying the bytes
    // and the system's supplying of fresh pages to a new block (most of the time of
    // reading a long sound) then run on several cores. A piece is whole pages.
    static constexpr std::size_t kReadPieceBytes = 2u << 20;
    static constexpr std::size_t kMaxReadPieces = 8;
    static constexpr std::size_t kPopulateStepBytes = 1u << 20;
    static constexpr std::size_t kReadPieceAlign = 64 * 1024;

    // Where a created file goes, and the temporary name it has until then (none while it
    // is an unnamed file).
    struct Placement {
        std::string target;
        std::string named_temporary;

        std::string folder() const
        {
            auto const slash = target.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            return slash == 0 ? std::string{"/"} : target.substr(0, slash);
        }

        std::string temporary_pattern() const
        {
            auto const slash = target.find_last_of('/');
            std::string const base = slash == std::string::npos ? target : target.substr(slash + 1);
            std::string const dir = slash == std::string::npos ? std::string{"."} : target.substr(0, slash);
            return dir + "/." + base + ".XXXXXX";
        }

        bool put_in_place(int fd)
        {
            if (!named_temporary.empty()) {
                // Once renamed, the temporary name is gone: nothing is left to remove.
                if (::rename(named_temporary.c_str(), target.c_str()) != 0)
                    return false;
                named_temporary.clear();
                return true;
            }
            // A new name takes the file at once. An existing file is replaced in one step
            // by a rename, from a temporary name the file has only for that moment; the
            // signals that end a program wait until the rename is done, so that only one
            // that cannot wait (SIGKILL, or the power) can leave that name behind.
            if (link_to(fd, target))
                return true;
            if (errno != EEXIST)
                return false;
            sigset_t every{};
            sigset_t previous{};
            sigfillset(&every);
            ::pthread_sigmask(SIG_BLOCK, &every, &previous);
            bool placed = false;
            for (int attempt = 0; attempt < 100; ++attempt) {
                std::string name = temporary_pattern();
                fill_random_suffix(name);
                if (link_to(fd, name)) {
                    named_temporary = name;
                    placed = ::rename(name.c_str(), target.c_str()) == 0;
                    if (!placed)
                        ::unlink(name.c_str());
                    named_temporary.clear();
                    break;
                }
                if (errno != EEXIST)
                    break;
            }
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            return placed;
        }

        void sync_folder() const
        {
            int const dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }

        static bool link_to(int fd, const std::string& name)
        {
            if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
                return true;
            if (errno == EEXIST)
                return false;
            // Linking a descriptor itself needs a privilege; its name under /proc does not.
            std::string const self = "/proc/self/fd/" + std::to_string(fd);
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        }

        static void fill_random_suffix(std::string& name)
        {
            static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            BYTE random[6] = {};
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                auto const seed = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::clock());
                for (std::size_t i = 0; i < sizeof random; ++i)
                    random[i] = static_cast<BYTE>(seed >> (8 * i));
            }
            for (std::size_t i = 0; i < sizeof random; ++i)
                name[name.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        }
    };

    FileStream(int fd, std::optional<Placement> place)
        : m_fd(fd)
        , m_place(std::move(place))
        , m_buffer(kBufferBytes)
    {
    }

    // Reads up to `count` bytes at `offset`; fewer at the end of the file or on an error.
    std::int64_t read_at(std::int64_t offset, BYTE* out, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count) {
            ssize_t const got = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }

    // read_at of a large read, in pieces read at once; the count is the one a single read
    // gives: the bytes up to where the first piece came short (the end of the file, an
    // error). What pieces after that one read lies past the count and is cleared again,
    // so that the caller's zeroed block holds nothing past it, as after a single read.
    std::int64_t read_in_pieces(std::int64_t offset, BYTE* out, std::size_t count) const
    {
        auto const pieces = platform::detail::LayPieces(count, kReadPieceBytes, kMaxReadPieces, kReadPieceAlign);
        if (pieces.size() < 2)
            return read_at(offset, out, count);
        std::vector<std::int64_t> got(pieces.size(), 0);
        platform::RunParts(pieces, [&](std::size_t i, std::int64_t first, std::int64_t end) {
            got[i] = read_into_fresh_pages(offset + first, out + first, static_cast<std::size_t>(end - first));
        });
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (got[i] < pieces.length(i)) {
                for (std::size_t j = i + 1; j < pieces.size(); ++j)
                    std::memset(out + pieces.first(j), 0, static_cast<std::size_t>(got[j]));
                return pieces.first(i) + got[i];
            }
        }
        return static_cast<std::int64_t>(count);
    }

    // read_at in steps, each of whose pages are first made present in one call: the
    // pages of a new block then come in batches instead of one fault each. Where the
    // memory cannot be made present that way, the read faults them in as it goes.
    std::int64_t read_into_fresh_pages(std::int64_t offset, BYTE* out, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count) {
            std::size_t const step = std::min(kPopulateStepBytes, count - done);
            platform::detail::PopulateForWriting(out + done, step);
            auto const got = static_cast<std::size_t>(read_at(offset + static_cast<std::int64_t>(done), out + done, step));
            done += got;
            if (got < step)
                break;
        }
        return static_cast<std::int64_t>(done);
    }

    bool write_at(std::int64_t offset, const BYTE* in, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            ssize_t const put = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    // A write of this and more goes into the file's pages through a shared mapping, its
    // parts copied by several threads at once: the file system takes the writes to one
    // file one at a time, but supplies the pages of a mapping to each thread on its own.
    static constexpr std::size_t kMappedWriteBytes = 16u << 20;
    static constexpr std::size_t kMaxWritePieces = 8;

    bool write_large(std::int64_t offset, const BYTE* in, std::size_t count)
    {
        if (count >= kMappedWriteBytes && write_mapped(offset, in, count))
            return true;
        return write_at(offset, in, count);
    }

    // Copies into a shared mapping of [offset, offset + count), each step of each part
    // first made present in one call, which takes its place in the file or says that it
    // cannot (a full file system), where a copy into a page that cannot be had would end
    // the program. False where the file cannot be mapped or a step cannot be had: the
    // caller then writes the whole range, and that write decides, as it always did.
    bool write_mapped(std::int64_t offset, const BYTE* in, std::size_t count)
    {
#ifdef MADV_POPULATE_WRITE
        struct stat info {};
        std::int64_t const end = offset + static_cast<std::int64_t>(count);
        if (::fstat(m_fd, &info) != 0 || (end > info.st_size && ::ftruncate(m_fd, static_cast<off_t>(end)) != 0))
            return false;
        auto const page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
        std::int64_t const base = offset / page * page;
        auto const length = static_cast<std::size_t>(end - base);
        void* const map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, static_cast<off_t>(base));
        if (map == MAP_FAILED)
            return false;
        BYTE* const out = static_cast<BYTE*>(map) + (offset - base);
        auto const pieces = platform::detail::LayPieces(count, kReadPieceBytes, kMaxWritePieces, static_cast<std::size_t>(page));
        std::atomic<bool> failed{false};
        platform::RunParts(pieces, [&](std::size_t, std::int64_t first, std::int64_t last) {
            BYTE* const to = out + first;
            const BYTE* const from = in + first;
            auto const size = static_cast<std::size_t>(last - first);
            for (std::size_t done = 0; done < size && !failed.load(std::memory_order_relaxed);) {
                std::size_t const step = std::min(kPopulateStepBytes, size - done);
                if (!platform::detail::PopulateForWriting(to + done, step)) {
                    failed = true;
                    break;
                }
                std::memcpy(to + done, from + done, step);
                done += step;
            }
        });
        ::munmap(map, length);
        return !failed;
#else
        (void)offset;
        (void)in;
        (void)count;
        return false;
#endif
    }

    void fill(std::int64_t offset)
    {
        m_buffer_start = offset;
        m_buffer_bytes = static_cast<std::size_t>(read_at(offset, m_buffer.data(), kBufferBytes));
    }

    // Writes out what the buffer holds of a write; afterwards it holds nothing.
    bool flush()
    {
        bool ok = true;
        if (m_writing && m_buffer_bytes > 0) {
            ok = write_at(m_buffer_start, m_buffer.data(), m_buffer_bytes);
            if (!ok)
                m_failed = true;
        }
        m_writing = false;
        m_buffer_bytes = 0;
        m_buffer_start = 0;
        return ok;
    }

    LONG fail_write()
    {
        m_failed = true;
        return -1;
    }

    int m_fd;
    std::optional<Placement> m_place; // none when reading
    std::vector<BYTE> m_buffer;
    std::int64_t m_buffer_start = 0;  // file offset of the buffer's first byte
    std::size_t m_buffer_bytes = 0;   // bytes read into it, or written to it and not yet out
    bool m_writing = false;           // the buffer holds written bytes
    std::int64_t m_position = 0;
    std::int64_t m_size = 0;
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
            platform::detail::CopyInPieces(buffer, m_data + m_position, static_cast<std::size_t>(n));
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
            platform::detail::CopyInPieces(m_data + m_position, buffer, static_cast<std::size_t>(n));
        m_position += n;
        m_end = std::max(m_end, m_position);
        return n;
    }

    bool seek_to(std::int64_t position) override
    {
        if (position < 0)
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
    // The position must be one a LONG can report; the stream stays where it was when
    // it is not.
    std::int64_t const target = base + offset;
    if (target > INT32_MAX || !stream->seek_to(target))
        return -1;
    return static_cast<LONG>(target);
}

std::int64_t mmioSeekTo(HMMIO handle, std::int64_t position)
{
    Stream* stream = find_stream(handle);
    if (!stream || !stream->seek_to(position))
        return -1;
    return position;
}

std::int64_t mmioBytesLeft(HMMIO handle)
{
    Stream* stream = find_stream(handle);
    if (!stream)
        return -1;
    return std::max<std::int64_t>(0, stream->end() - stream->position());
}

UINT mmioDescend(HMMIO handle, MMCKINFO* ck, const MMCKINFO* parent, UINT flags)
{
    Stream* stream = find_stream(handle);
    if (!stream || !ck)
        return MMIOERR_INVALIDHANDLE;
    std::int64_t const parent_end = parent ? parent->dwDataOffset + parent->cksize : INT64_MAX;
    FOURCC const wanted_id = ck->ckid;
    FOURCC const wanted_type = ck->fccType;
    for (;;) {
        std::int64_t const start = stream->position();
        if (start >= parent_end)
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!read_dword(*stream, found.ckid) || !read_dword(*stream, found.cksize))
            return MMIOERR_CHUNKNOTFOUND;
        found.dwDataOffset = start + 8;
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
    std::int64_t const next = ck->dwDataOffset + ck->cksize + (ck->cksize & 1);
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
    ck->dwDataOffset = start + 8;
    ck->dwFlags = MMIO_DIRTY;
    return 0;
}
