#include "platform/mmio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
namespace fs = std::filesystem;

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path& path)
{
    Bytes const bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/velmora-mmio-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override
    {
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

// Writes RIFF(TEST) { LIST(INFO) { "ABCD" with 3 bytes }, "EFGH" with 2 bytes }.
void write_nested(HMMIO stream)
{
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioCreateChunk(stream, &riff, MMIO_CREATERIFF), 0);
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioCreateChunk(stream, &list, MMIO_CREATELIST), 0);
    MMCKINFO odd{};
    odd.ckid = mmioStringToFOURCC("ABCD", 0);
    ASSERT_EQ(mmioCreateChunk(stream, &odd, 0), 0);
    ASSERT_EQ(mmioWrite(stream, "xyz", 3), 3);
    ASSERT_EQ(mmioAscend(stream, &odd, 0), 0);
    ASSERT_EQ(mmioAscend(stream, &list, 0), 0);
    MMCKINFO even{};
    even.ckid = mmioStringToFOURCC("EFGH", 0);
    ASSERT_EQ(mmioCreateChunk(stream, &even, 0), 0);
    ASSERT_EQ(mmioWrite(stream, "uv", 2), 2);
    ASSERT_EQ(mmioAscend(stream, &even, 0), 0);
    ASSERT_EQ(mmioAscend(stream, &riff, 0), 0);
}

const Bytes kNested = {
    'R', 'I', 'F', 'F', 38, 0, 0, 0, 'T', 'E', 'S', 'T',     //
    'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O',     // LIST counts the pad of its child
    'A', 'B', 'C', 'D', 3, 0, 0, 0, 'x', 'y', 'z', 0,        //
    'E', 'F', 'G', 'H', 2, 0, 0, 0, 'u', 'v',                //
};

TEST(MemoryStream, ChunksGetTheirSizesAndPadBytesAndTheBlockGrows)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    HMMIO stream = mmioOpenMemory(block, 0, 16, MMIO_READWRITE);
    ASSERT_NE(stream, 0);
    write_nested(stream);
    HGLOBAL final_block = mmioGetMemoryBlock(stream);
    EXPECT_EQ(mmioClose(stream, 0), 0);
    EXPECT_EQ(GlobalSize(final_block), 48u); // grown by whole steps of 16
    auto* bytes = static_cast<BYTE*>(GlobalLock(final_block));
    EXPECT_EQ(Bytes(bytes, bytes + kNested.size()), kNested);
    GlobalUnlock(final_block);
    GlobalFree(final_block);
}

TEST(MemoryStream, DescendWalksChunksAndStopsAtTheParentsEnd)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(kNested.size()));
    std::copy(kNested.begin(), kNested.end(), static_cast<BYTE*>(GlobalLock(block)));
    GlobalUnlock(block);
    HMMIO stream = mmioOpenMemory(block, 0xFFFFFFFF, 0, MMIO_READ);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioDescend(stream, &riff, nullptr, MMIO_FINDRIFF), 0);
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.cksize, 38u);
    std::vector<FOURCC> ids;
    MMCKINFO ck{};
    while (mmioDescend(stream, &ck, &riff, 0) == 0) {
        ids.push_back(ck.ckid);
        ASSERT_EQ(mmioAscend(stream, &ck, 0), 0);
    }
    EXPECT_EQ(ids, (std::vector<FOURCC>{FOURCC_LIST, mmioStringToFOURCC("EFGH", 0)}));
    EXPECT_EQ(mmioWrite(stream, "x", 1), -1); // opened for reading
    MMCKINFO other{};
    other.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    mmioSeek(stream, 0, 0);
    EXPECT_EQ(mmioDescend(stream, &other, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
    mmioClose(stream, 0);
    GlobalFree(block);
}

TEST(MemoryStream, AWriteThatCannotGrowIsShort)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    HMMIO stream = mmioOpenMemory(block, 0, 0, MMIO_WRITE);
    EXPECT_EQ(mmioWrite(stream, "abcdef", 6), 4);
    mmioClose(stream, 0);
    HGLOBAL growing = GlobalAlloc(GMEM_MOVEABLE, 4);
    stream = mmioOpenMemory(growing, 0, 4096, MMIO_WRITE);
    platform::test::FailAllocations(1);
    EXPECT_EQ(mmioWrite(stream, "abcdef", 6), 4);
    mmioClose(stream, 0);
    GlobalFree(block);
    GlobalFree(growing);
}

TEST_F(TempDir, ACreatedFileReplacesTheOldOneOnlyWhenTheWriteSucceeded)
{
    fs::path const target = m_dir / "sound.wav";
    write_file(target, "old contents");

    HMMIO stream = mmioOpen(target.c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(stream, 0);
    write_nested(stream);
    EXPECT_EQ(read_text(target), "old contents"); // still the old file while writing
    EXPECT_EQ(mmioClose(stream, MMIO_ABANDON), 0);
    EXPECT_EQ(read_text(target), "old contents");

    stream = mmioOpen(target.c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    write_nested(stream);
    EXPECT_EQ(mmioClose(stream, 0), 0);
    EXPECT_EQ(read_file(target), kNested);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator{}), 1); // no temporary left
}

TEST_F(TempDir, ReadOnlyFilesAndDirectoriesAreNotWritten)
{
    fs::path const target = m_dir / "locked.wav";
    write_file(target, "keep");
    ::chmod(target.c_str(), 0444); // the read-only mark holds for every user
    EXPECT_EQ(mmioOpen(target.c_str(), MMIO_CREATE | MMIO_WRITE), 0);
    ::chmod(target.c_str(), 0644);
    if (::geteuid() == 0)
        return; // a read-only directory does not stop root
    ::chmod(m_dir.c_str(), 0555);
    EXPECT_EQ(mmioOpen(target.c_str(), MMIO_CREATE | MMIO_WRITE), 0);
    EXPECT_EQ(read_text(target), "keep");
}

TEST_F(TempDir, MissingFilesAndDirectoriesDoNotOpenForReading)
{
    EXPECT_EQ(mmioOpen((m_dir / "missing.wav").c_str(), MMIO_READ), 0);
    EXPECT_EQ(mmioOpen(m_dir.c_str(), MMIO_READ), 0);
}

} // namespace
