/*
 * Tests the global memory calls through their handles: a block is allocated, locked to get an
 * address, filled, unlocked, resized and read again. A resize keeps the handle but may move the
 * bytes, so each test locks again before it looks at them. Two switches, for injected failures and
 * for the free memory figure, act on the whole process and not on one block.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(GlobalMemory, BlocksKeepTheirContentsWhenResized)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(bytes[7], 0);
    std::memcpy(bytes, "abcdefgh", 8);
    GlobalUnlock(block);
    ASSERT_EQ(GlobalReAlloc(block, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcdefgh", 8), 0);
    // The last byte lies in the part the resize added, which GMEM_ZEROINIT has to clear.
    EXPECT_EQ(bytes[99999], 0);
    EXPECT_EQ(GlobalSize(block), 100000u);
    EXPECT_EQ(GlobalHandle(bytes), block);
    GlobalUnlock(block);
    // Success is reported as 0 and failure as the handle itself, which the second free below
    // shows.
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block); // not a live block any more
}

// Large blocks live in mappings of their own: resizes within and across that size keep
// the contents, and the bytes GMEM_ZEROINIT adds are zero, also after a shrink.
TEST(GlobalMemory, LargeBlocksKeepTheirContentsAcrossEveryResize)
{
    constexpr DWORD kMiB = 1u << 20;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 3 * kMiB + 5);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(bytes[3 * kMiB + 4], 0);
    std::memset(bytes, 0xAB, 3 * kMiB + 5);
    GlobalUnlock(block);
    // Sizes: shrink inside the mapping, grow it, drop below the mapped size, grow back.
    DWORD previous = 3 * kMiB + 5;
    for (DWORD size : {2 * kMiB + 3, 9 * kMiB, 1000u, 5 * kMiB, 4 * kMiB + 1, 12 * kMiB, 40 * kMiB + 7}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(GlobalReAlloc(block, size, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
        bytes = static_cast<BYTE*>(GlobalLock(block));
        EXPECT_EQ(GlobalSize(block), size);
        // Bytes below the smaller of the two sizes must survive; those above it are new.
        DWORD const kept = std::min(previous, size);
        EXPECT_EQ(bytes[0], 0xAB);
        EXPECT_EQ(bytes[kept - 1], 0xAB);
        // A step just under 4096 samples every page the resize added, at shifting offsets, without
        // reading each byte.
        for (DWORD at = kept; at < size; at += 4093)
            ASSERT_EQ(bytes[at], 0) << at;
        EXPECT_EQ(bytes[size - 1], size > kept ? 0 : 0xAB);
        // Refills the whole block, so bytes dropped by a shrink hold 0xAB and would show if a
        // later growth brought them back uncleared. After 9 MiB and 1000, growing to 5 MiB must
        // read zero from byte 1000 on.
        std::memset(bytes, 0xAB, size);
        GlobalUnlock(block);
        previous = size;
    }
    EXPECT_EQ(GlobalHandle(GlobalLock(block)), block);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), 0);
}

TEST(GlobalMemory, InjectedFailuresHitTheChosenAllocations)
{
    HGLOBAL keep = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Lets one allocation through and fails the next two. The block above was allocated earlier
    // and so doesn't use up the skip, while the failed resize below counts as the second failure.
    platform::test::FailAllocations(2, 1);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(first, 0); // skipped
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), 0);
    EXPECT_EQ(GlobalReAlloc(keep, 64, 0), 0); // a failed resize leaves the block as it was
    EXPECT_EQ(GlobalSize(keep), 4u);
    EXPECT_EQ(platform::test::PendingAllocationFailures(), 0);
    HGLOBAL after = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(after, 0);
    for (HGLOBAL b : {keep, first, after})
        GlobalFree(b);
}

TEST(GlobalMemory, RefusesBlocksBeyondTheLimit)
{
    // 0x80000000 is 2 GiB, one byte more than a signed 32-bit size can express.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0x80000000u), 0);
    // A size of 0 is no failure: the block has a handle and an address, and it must be unlocked
    // and freed like any other.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_NE(empty, 0);
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalUnlock(empty);
    GlobalFree(empty);
}

TEST(FreeMemory, ReportsACappedOrOverriddenFigure)
{
    EXPECT_LE(FreeMemoryBytes(), kFreeMemoryCap);
    EXPECT_GT(FreeMemoryBytes(), 0u);
    platform::test::SetFreeMemoryBytes(6u << 20);
    EXPECT_EQ(FreeMemoryBytes(), 6u << 20);
    platform::test::SetFreeMemoryBytes(0);
}

} // namespace
