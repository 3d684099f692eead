#include "platform/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace {

// A block of sound data is touched page by page as it is first written. Large blocks ask
// for huge pages, so that a sound of a hundred megabytes faults in a few dozen times
// instead of tens of thousands.
void advise_huge_pages(BYTE* data, std::size_t bytes)
{
    constexpr std::size_t kHugePage = 2u << 20;
    if (bytes < 2 * kHugePage)
        return;
    auto const first = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

struct Block {
    BYTE* data = nullptr;
    DWORD size = 0;
    int locks = 0;
    bool live = false;
};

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
        auto* data = static_cast<BYTE*>(zero ? std::calloc(real, 1) : std::malloc(real));
        if (!data)
            return 0;
        advise_huge_pages(data, real);
        Block& block = m_blocks[handle];
        block = Block{data, bytes, 0, true};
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
        auto* data = static_cast<BYTE*>(std::realloc(block->data, real));
        if (!data)
            return 0;
        advise_huge_pages(data, real);
        if (zero && bytes > block->size)
            std::memset(data + block->size, 0, bytes - block->size);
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
        std::lock_guard guard{m_mutex};
        Block* block = find(handle);
        if (!block)
            return false;
        m_by_address.erase(block->data);
        std::free(block->data);
        *block = Block{};
        m_free.push_back(handle);
        --m_live;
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
