#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "pieces.h"

namespace {

// Blocks of this size and more (sound data, conversion buffers) are mappings of their own:
// their pages come zero from the system, so GMEM_ZEROINIT costs nothing for them, they
// grow and shrink by remapping instead of copying, and freeing one returns the memory at
// once. They are not advised to huge pages: where huge pages are scarce (a loaded host,
// a virtual machine that hands its free memory back) each one costs a compaction, and a
// sound of an hour then took three times as long to read as with ordinary pages.
constexpr std::size_t kMappedBlockBytes = 2u << 20;

std::size_t mapping_bytes(std::size_t bytes)
{
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

BYTE* map_block(std::size_t bytes)
{
    void* data = ::mmap(nullptr, mapping_bytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<BYTE*>(data);
}

struct Block {
    BYTE* data = nullptr;
    DWORD size = 0;
    int locks = 0;
    bool live = false;
    bool mapped = false; // data is a mapping of its own (kMappedBlockBytes and more)
};

// The memory of a block of `bytes`: a mapping for a large one, else the C library's.
BYTE* obtain(std::size_t bytes, bool zero, bool& mapped)
{
    mapped = bytes >= kMappedBlockBytes;
    if (mapped)
        return map_block(bytes);
    return static_cast<BYTE*>(zero ? std::calloc(bytes, 1) : std::malloc(bytes));
}

// A mapping of this size and more is emptied by several threads at once before it goes:
// the system then frees its pages on several cores.
constexpr std::size_t kSharedFreeBytes = 16u << 20;
constexpr std::size_t kMaxFreePieces = 4;

void give_back(BYTE* data, std::size_t bytes, bool mapped)
{
    if (!mapped) {
        std::free(data);
        return;
    }
    std::size_t const length = mapping_bytes(bytes);
    if (length >= kSharedFreeBytes) {
        auto const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        auto const pieces = platform::detail::LayPieces(length, kSharedFreeBytes / 2, kMaxFreePieces, page);
        if (pieces.size() > 1) {
            platform::RunParts(pieces, [&](std::size_t, std::int64_t first, std::int64_t end) {
                ::madvise(data + first, static_cast<std::size_t>(end - first), MADV_DONTNEED);
            });
        }
    }
    ::munmap(data, length);
}

// Handle 0 is never used; the table grows up to the 16-bit handle space.
class BlockTable {
public:
    HGLOBAL allocate(DWORD bytes, bool zero)
    {
        std::lock_guard guard{m_mutex};
        if (bytes > kMaxGlobalBlockBytes || take_injected_failure())
            return 0;
        HGLOBAL handle = free_handle();
        if (handle == 0)
            return 0;
        // A zero-sized block still has a distinct address, so GlobalHandle can find it.
        std::size_t const real = bytes == 0 ? 1 : bytes;
        bool mapped = false;
        BYTE* data = obtain(real, zero, mapped);
        if (!data) {
            m_free.push_back(handle);
            return 0;
        }
        Block& block = m_blocks[handle];
        block = Block{data, bytes, 0, true, mapped};
        m_by_address[data] = handle;
        ++m_live;
        return handle;
    }

    HGLOBAL reallocate(HGLOBAL handle, DWORD bytes, bool zero)
    {
        std::lock_guard guard{m_mutex};
        Block* block = find(handle);
        if (!block || bytes > kMaxGlobalBlockBytes || take_injected_failure())
            return 0;
        std::size_t const real = bytes == 0 ? 1 : bytes;
        std::size_t const old_real = block->size == 0 ? 1 : block->size;
        bool const mapped = real >= kMappedBlockBytes;
        BYTE* data = nullptr;
        bool remapped = false;
        bool fresh_mapping = false; // new memory of a mapping: zero past what is copied
        if (!mapped && !block->mapped) {
            data = static_cast<BYTE*>(std::realloc(block->data, real));
        } else if (mapped && block->mapped) {
            void* moved = ::mremap(block->data, mapping_bytes(old_real), mapping_bytes(real), MREMAP_MAYMOVE);
            remapped = moved != MAP_FAILED;
            if (remapped)
                data = static_cast<BYTE*>(moved);
        }
        if (!data && (mapped || block->mapped)) {
            // Between the two kinds, or where a mapping cannot be moved, the bytes move to
            // new memory.
            data = obtain(real, false, fresh_mapping);
            if (data) {
                std::memcpy(data, block->data, std::min(real, old_real));
                give_back(block->data, old_real, block->mapped);
            }
        }
        if (!data)
            return 0;
        if (zero && bytes > block->size) {
            // A mapping that grew in place, moved or is new has zero pages past its old end.
            std::size_t zero_end = bytes;
            if (remapped || fresh_mapping)
                zero_end = std::min(zero_end, mapping_bytes(old_real));
            if (zero_end > block->size)
                std::memset(data + block->size, 0, zero_end - block->size);
        }
        block->mapped = mapped;
        m_by_address.erase(block->data);
        m_by_address[data] = handle;
        block->data = data;
        block->size = bytes;
        return handle;
    }

    void* lock(HGLOBAL handle)
    {
        std::lock_guard guard{m_mutex};
        Block* block = find(handle);
        if (!block)
            return nullptr;
        ++block->locks;
        return block->data;
    }

    bool unlock(HGLOBAL handle)
    {
        std::lock_guard guard{m_mutex};
        Block* block = find(handle);
        if (!block || block->locks == 0)
            return false;
        --block->locks;
        return block->locks > 0;
    }

    DWORD size(HGLOBAL handle)
    {
        std::lock_guard guard{m_mutex};
        Block* block = find(handle);
        return block ? block->size : 0;
    }

    bool release(HGLOBAL handle)
    {
        Block gone;
        {
            std::lock_guard guard{m_mutex};
            Block* block = find(handle);
            if (!block)
                return false;
            gone = *block;
            m_by_address.erase(block->data);
            *block = Block{};
            m_free.push_back(handle);
            --m_live;
        }
        // The memory goes after the table has let go of it, so that freeing a large block
        // holds up no other allocation.
        give_back(gone.data, gone.size == 0 ? 1 : gone.size, gone.mapped);
        return true;
    }

    HGLOBAL handle_of(const void* pointer)
    {
        std::lock_guard guard{m_mutex};
        auto it = m_by_address.find(pointer);
        return it == m_by_address.end() ? 0 : it->second;
    }

    void inject(int count, int skip)
    {
        std::lock_guard guard{m_mutex};
        m_fail_count = count < 0 ? 0 : count;
        m_fail_skip = skip < 0 ? 0 : skip;
    }

    int pending()
    {
        std::lock_guard guard{m_mutex};
        return m_fail_count;
    }

    std::size_t live()
    {
        std::lock_guard guard{m_mutex};
        return m_live;
    }

private:
    Block* find(HGLOBAL handle)
    {
        if (handle == 0 || handle >= m_blocks.size() || !m_blocks[handle].live)
            return nullptr;
        return &m_blocks[handle];
    }

    HGLOBAL free_handle()
    {
        if (!m_free.empty()) {
            HGLOBAL handle = m_free.back();
            m_free.pop_back();
            return handle;
        }
        if (m_blocks.empty())
            m_blocks.resize(1);
        if (m_blocks.size() > 0xFFFF)
            return 0;
        m_blocks.emplace_back();
        return static_cast<HGLOBAL>(m_blocks.size() - 1);
    }

    bool take_injected_failure()
    {
        if (m_fail_count == 0)
            return false;
        if (m_fail_skip > 0) {
            --m_fail_skip;
            return false;
        }
        --m_fail_count;
        return true;
    }

    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    std::vector<HGLOBAL> m_free;
    std::unordered_map<const void*, HGLOBAL> m_by_address;
    std::size_t m_live = 0;
    int m_fail_count = 0;
    int m_fail_skip = 0;
};

BlockTable& table()
{
    static BlockTable instance;
    return instance;
}

DWORD g_free_memory_override = 0;

} // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes)
{
    return table().allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
}

HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags)
{
    return table().reallocate(block, bytes, (flags & GMEM_ZEROINIT) != 0);
}

void* GlobalLock(HGLOBAL block) { return table().lock(block); }
BOOL GlobalUnlock(HGLOBAL block) { return table().unlock(block); }
DWORD GlobalSize(HGLOBAL block) { return table().size(block); }
HGLOBAL GlobalFree(HGLOBAL block) { return table().release(block) ? 0 : block; }
HGLOBAL GlobalHandle(const void* pointer) { return table().handle_of(pointer); }

void PrepareForWriting(void* bytes, std::size_t count) { platform::detail::PopulateForWriting(bytes, count); }

HLOCAL LocalAlloc(UINT flags, DWORD bytes) { return GlobalAlloc(flags, bytes); }
void* LocalLock(HLOCAL block) { return GlobalLock(block); }
BOOL LocalUnlock(HLOCAL block) { return GlobalUnlock(block); }
HLOCAL LocalFree(HLOCAL block) { return GlobalFree(block); }

DWORD FreeMemoryBytes()
{
    if (g_free_memory_override != 0)
        return g_free_memory_override;
    // A test driving the program from another process can set what it reports.
    if (char const* setting = std::getenv("VELMORA_FREE_MEMORY")) {
        unsigned long long const bytes = std::strtoull(setting, nullptr, 10);
        if (bytes > 0)
            return bytes > kFreeMemoryCap ? kFreeMemoryCap : static_cast<DWORD>(bytes);
    }
    unsigned long long available_kb = 0;
    if (FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &available_kb) == 1)
                break;
        }
        std::fclose(meminfo);
    }
    unsigned long long const bytes = available_kb * 1024ull;
    return bytes > kFreeMemoryCap ? kFreeMemoryCap : static_cast<DWORD>(bytes);
}

namespace platform::test {

void FailAllocations(int count, int skip) { table().inject(count, skip); }
int PendingAllocationFailures() { return table().pending(); }
void SetFreeMemoryBytes(DWORD bytes) { g_free_memory_override = bytes; }
std::size_t LiveBlockCount() { return table().live(); }

} // namespace platform::test
