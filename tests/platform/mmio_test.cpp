#include "platform/mmio.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Large reads and writes of a memory stream are copied in pieces by several threads; the
// bytes, the counts and the positions are those of one copy, wherever the pieces fall.
TEST(MemoryStream, LargeReadsAndWritesGiveTheBytesWhereverThePiecesFall)
{
    constexpr std::size_t kMiB = 1u << 20;
    Bytes image(17 * kMiB + 12345);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
    HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(image.size()));
    std::memcpy(GlobalLock(source), image.data(), image.size());
    GlobalUnlock(source);
    for (std::size_t const first : {std::size_t{0}, std::size_t{3}, 4 * kMiB + 1}) {
        for (std::size_t const count : {4 * kMiB - 1, 4 * kMiB, 6 * kMiB + 4097, 16 * kMiB + 8, image.size()}) {
            SCOPED_TRACE(testing::Message() << "first " << first << ", count " << count);
            // Read into a new block, as a paste reads the samples.
            HMMIO in = mmioOpenMemory(source, 0xFFFFFFFF, 0, MMIO_READ);
            ASSERT_NE(in, 0);
            ASSERT_EQ(mmioSeekTo(in, static_cast<std::int64_t>(first)), static_cast<std::int64_t>(first));
            HGLOBAL into = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(count));
            auto* got = static_cast<BYTE*>(GlobalLock(into));
            std::size_t const expected = std::min(count, image.size() - first);
            EXPECT_EQ(mmioRead(in, got, static_cast<LONG>(count)), static_cast<LONG>(expected));
            EXPECT_EQ(mmioBytesLeft(in), static_cast<std::int64_t>(image.size() - first - expected));
            mmioClose(in, 0);
            EXPECT_TRUE(std::equal(got, got + expected, image.begin() + static_cast<std::ptrdiff_t>(first)));
            EXPECT_TRUE(std::all_of(got + expected, got + count, [](BYTE b) { return b == 0; }));

            // Written after `first` bytes to a stream that grows, as the clipboard's does.
            HMMIO out = mmioOpenMemory(GlobalAlloc(GMEM_MOVEABLE, 4096), 0, 4096, MMIO_READWRITE);
            ASSERT_NE(out, 0);
            ASSERT_EQ(mmioWrite(out, image.data(), static_cast<LONG>(first)), static_cast<LONG>(first));
            EXPECT_EQ(mmioWrite(out, got, static_cast<LONG>(expected)), static_cast<LONG>(expected));
            HGLOBAL written = mmioGetMemoryBlock(out);
            mmioClose(out, 0);
            ASSERT_GE(GlobalSize(written), first + expected);
            auto const* bytes = static_cast<const BYTE*>(GlobalLock(written));
            EXPECT_TRUE(std::equal(bytes, bytes + first + expected, image.begin()));
            GlobalUnlock(written);
            GlobalFree(written);
            GlobalUnlock(into);
            GlobalFree(into);
        }
    }
    GlobalFree(source);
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

// The file being written has no name in the folder until it is complete, so a save that is
// killed on the way leaves nothing behind.
TEST_F(TempDir, AFileBeingWrittenHasNoNameUntilItIsInPlace)
{
    auto const names = [&] {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(m_dir))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    fs::path const existing = m_dir / "old.wav";
    write_file(existing, "old contents");
    ::chmod(existing.c_str(), 0640);
    fs::path const fresh = m_dir / "new.wav";

    HMMIO replacing = mmioOpen(existing.c_str(), MMIO_CREATE | MMIO_WRITE);
    HMMIO creating = mmioOpen(fresh.c_str(), MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(replacing, 0);
    ASSERT_NE(creating, 0);
    write_nested(replacing);
    write_nested(creating);
    EXPECT_EQ(names(), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(mmioClose(creating, 0), 0);
    EXPECT_EQ(mmioClose(replacing, 0), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"new.wav", "old.wav"}));
    EXPECT_EQ(read_file(existing), kNested);
    EXPECT_EQ(read_file(fresh), kNested);
    struct stat info {};
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u); // a replaced file keeps its permissions
    mode_t const mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);

    HMMIO abandoned = mmioOpen((m_dir / "never.wav").c_str(), MMIO_CREATE | MMIO_WRITE);
    write_nested(abandoned);
    EXPECT_EQ(mmioClose(abandoned, MMIO_ABANDON), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"new.wav", "old.wav"}));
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

// A FIFO would hold the open until a writer came: it and every other kind of file but a
// regular one is refused before it is opened.
TEST_F(TempDir, OnlyRegularFilesOpenForReadingAndTheOthersAreToldApart)
{
    fs::path const fifo = m_dir / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::path const regular = m_dir / "sound.wav";
    write_file(regular, "RIFF");
    struct Case {
        fs::path path;
        FileForReading kind;
    };
    const Case cases[] = {
        {m_dir / "missing.wav", FileForReading::missing},
        {regular / "below-a-file.wav", FileForReading::missing},
        {m_dir, FileForReading::directory},
        {fifo, FileForReading::pipe},
        {"/dev/null", FileForReading::device},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyFileForReading(c.path.c_str()), c.kind) << c.path;
        EXPECT_EQ(mmioOpen(c.path.c_str(), MMIO_READ), 0) << c.path;
    }
    EXPECT_EQ(ClassifyFileForReading(regular.c_str()), FileForReading::readable);
    HMMIO stream = mmioOpen(regular.c_str(), MMIO_READ);
    EXPECT_NE(stream, 0);
    mmioClose(stream, 0);
    if (::geteuid() == 0)
        return; // permissions do not stop root
    ::chmod(regular.c_str(), 0200);
    EXPECT_EQ(ClassifyFileForReading(regular.c_str()), FileForReading::not_permitted);
    EXPECT_EQ(mmioOpen(regular.c_str(), MMIO_READ), 0);
}

// The file stream's offsets are 64-bit: a chunk past 4 GiB is found at its own offset, not
// at one wrapped back into the file. A LONG seek cannot reach or report such positions.
TEST_F(TempDir, ChunksPast4GiBAreFoundWhereTheyAre)
{
    constexpr std::int64_t kTailOffset = 20 + 0xFFFFFFF0LL;
    fs::path const path = m_dir / "sparse.riff";
    Bytes const head = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'T', 'E', 'S', 'T',
                        'B', 'I', 'G', ' ', 0xF0, 0xFF, 0xFF, 0xFF};
    Bytes const tail = {'T', 'A', 'I', 'L', 2, 0, 0, 0, 'o', 'k'};
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kTailOffset), static_cast<ssize_t>(tail.size()));
    ::close(fd);

    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ);
    ASSERT_NE(stream, 0);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioDescend(stream, &riff, nullptr, MMIO_FINDRIFF), 0);
    MMCKINFO big{};
    ASSERT_EQ(mmioDescend(stream, &big, &riff, 0), 0);
    EXPECT_EQ(big.dwDataOffset, 20);
    EXPECT_EQ(mmioBytesLeft(stream), kTailOffset + 10 - 20);
    ASSERT_EQ(mmioAscend(stream, &big, 0), 0);
    EXPECT_EQ(mmioSeek(stream, 0, 1), -1); // beyond what a LONG holds, and the stream stays
    EXPECT_EQ(mmioSeek(stream, 0, 2), -1);
    MMCKINFO next{};
    ASSERT_EQ(mmioDescend(stream, &next, &riff, 0), 0);
    EXPECT_EQ(next.ckid, mmioStringToFOURCC("TAIL", 0));
    EXPECT_EQ(next.dwDataOffset, kTailOffset + 8);
    char text[2] = {};
    EXPECT_EQ(mmioRead(stream, text, 2), 2);
    EXPECT_EQ(std::string(text, 2), "ok");
    EXPECT_EQ(mmioBytesLeft(stream), 0);
    // The absolute 64-bit seek reaches what the LONG one cannot.
    EXPECT_EQ(mmioSeekTo(stream, next.dwDataOffset + 1), next.dwDataOffset + 1);
    EXPECT_EQ(mmioRead(stream, text, 1), 1);
    EXPECT_EQ(text[0], 'k');
    EXPECT_EQ(mmioSeekTo(stream, -1), -1);
    EXPECT_EQ(mmioBytesLeft(stream), 0);
    EXPECT_EQ(mmioDescend(stream, &next, &riff, 0), MMIOERR_CHUNKNOTFOUND);
    mmioClose(stream, 0);
}

// Reads and writes of every size through the buffer and around it give the bytes back.
TEST_F(TempDir, SmallAndLargeReadsAndWritesAgree)
{
    fs::path const path = m_dir / "mixed.bin";
    Bytes expected;
    HMMIO stream = mmioOpen(path.c_str(), MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(stream, 0);
    for (LONG size : {1, 7, 4096, 65535, 65536, 65537, 200000, 3, 131072}) {
        Bytes piece(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<BYTE>(expected.size() + i * 7);
        ASSERT_EQ(mmioWrite(stream, piece.data(), size), size);
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    // A patch behind the end, as a chunk's size is written, then on at the end.
    ASSERT_EQ(mmioSeek(stream, 5, 0), 5);
    ASSERT_EQ(mmioWrite(stream, "abcd", 4), 4);
    std::copy_n("abcd", 4, expected.begin() + 5);
    ASSERT_EQ(mmioSeek(stream, 0, 2), static_cast<LONG>(expected.size()));
    ASSERT_EQ(mmioWrite(stream, "z", 1), 1);
    expected.push_back('z');
    ASSERT_EQ(mmioClose(stream, 0), 0);
    EXPECT_EQ(read_file(path), expected);

    stream = mmioOpen(path.c_str(), MMIO_READ);
    ASSERT_NE(stream, 0);
    Bytes got;
    for (LONG size : {3, 65536, 1, 200001, 8, 70000, 1 << 20}) {
        Bytes piece(static_cast<std::size_t>(size));
        LONG const n = mmioRead(stream, piece.data(), size);
        ASSERT_GE(n, 0);
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(got, expected);
    mmioClose(stream, 0);
}

// Large writes, which several threads copy in pieces into a mapping of the file, give the
// caller's bytes wherever they start: after a small write that leaves the buffer holding
// bytes, at an odd position, over bytes already written, and with chunk sizes patched after.
TEST_F(TempDir, LargeWritesGiveTheBytesWhereverThePiecesFall)
{
    constexpr std::size_t kMiB = 1u << 20;
    Bytes image(24 * kMiB + 4097);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
    struct Case {
        std::size_t head;  // bytes written before, through the buffer
        std::size_t count; // then one write of this many
    };
    for (Case const c : {Case{0, 16 * kMiB - 1}, Case{0, 16 * kMiB}, Case{44, 16 * kMiB + 1}, Case{4096, 20 * kMiB + 3},
                         Case{4097, 24 * kMiB}}) {
        SCOPED_TRACE(testing::Message() << "head " << c.head << ", count " << c.count);
        fs::path const path = m_dir / "large.wav";
        HMMIO stream = mmioOpen(path.c_str(), MMIO_CREATE | MMIO_WRITE);
        ASSERT_NE(stream, 0);
        ASSERT_EQ(mmioWrite(stream, image.data(), static_cast<LONG>(c.head)), static_cast<LONG>(c.head));
        ASSERT_EQ(mmioWrite(stream, image.data() + c.head, static_cast<LONG>(c.count)), static_cast<LONG>(c.count));
        Bytes expected(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.head + c.count));
        // Written again from the start, shifted by one, then a size patched in behind.
        ASSERT_EQ(mmioSeek(stream, 0, 0), 0);
        ASSERT_EQ(mmioWrite(stream, image.data() + 1, static_cast<LONG>(c.count)), static_cast<LONG>(c.count));
        std::copy_n(image.begin() + 1, c.count, expected.begin());
        ASSERT_EQ(mmioSeek(stream, 4, 0), 4);
        ASSERT_EQ(mmioWrite(stream, "size", 4), 4);
        std::copy_n("size", 4, expected.begin() + 4);
        ASSERT_EQ(mmioClose(stream, 0), 0);
        EXPECT_TRUE(read_file(path) == expected);
    }
}

// A large write the file cannot take (here, past the largest file the process may write)
// fails as a small one does: the write says so, the close refuses to place the file, and
// the old file stays.
TEST_F(TempDir, ALargeWriteThatTheFileCannotTakeFailsAndKeepsTheOldFile)
{
    constexpr std::size_t kMiB = 1u << 20;
    fs::path const target = m_dir / "sound.wav";
    write_file(target, "old contents");
    Bytes const image(20 * kMiB, 0x5a);
    HMMIO stream = mmioOpen(target.c_str(), MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(stream, 0);
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 8 * kMiB;
    auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LONG const written = mmioWrite(stream, image.data(), static_cast<LONG>(image.size()));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(written, -1);
    EXPECT_NE(mmioClose(stream, 0), 0u);
    EXPECT_EQ(read_text(target), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator{}), 1);
}

// Large reads, which several threads read in pieces, give the file's bytes: lengths around
// the pieces' sizes, odd ones, from odd positions, and past the end of the file.
TEST_F(TempDir, LargeReadsGiveTheFilesBytesWhereverThePiecesFall)
{
    constexpr std::size_t kMiB = 1u << 20;
    Bytes file(10 * kMiB + 12345);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
    fs::path const path = m_dir / "large.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    struct Case {
        LONG first; // a small read before, which leaves the buffer holding the next bytes
        std::size_t count;
    };
    for (Case const c : {Case{0, 4 * kMiB - 1}, Case{0, 4 * kMiB}, Case{0, 4 * kMiB + 1}, Case{0, 6 * kMiB + 4097},
                         Case{12, 8 * kMiB + 3}, Case{3, 10 * kMiB}, Case{0, file.size()}, Case{7, file.size()},
                         Case{65536, file.size()}, Case{0, 12 * kMiB}}) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", count " << c.count);
        HMMIO stream = mmioOpen(path.c_str(), MMIO_READ);
        ASSERT_NE(stream, 0);
        Bytes head(static_cast<std::size_t>(c.first));
        ASSERT_EQ(mmioRead(stream, head.data(), c.first), c.first);
        Bytes got(c.count, 0);
        std::size_t const expected = std::min(c.count, file.size() - head.size());
        EXPECT_EQ(mmioRead(stream, got.data(), static_cast<LONG>(c.count)), static_cast<LONG>(expected));
        EXPECT_EQ(mmioSeek(stream, 0, 1), static_cast<LONG>(head.size() + expected));
        Bytes want(file.begin() + c.first, file.begin() + c.first + static_cast<std::ptrdiff_t>(expected));
        want.resize(c.count, 0);
        EXPECT_TRUE(got == want);
        mmioClose(stream, 0);
    }
}

// A large read that fails part of the way (here the memory it goes to stops being
// writable) counts the bytes up to the failure, stands after them, and leaves nothing
// past them, as one read from start to end does.
TEST_F(TempDir, ALargeReadThatFailsPartOfTheWayStopsWhereOneReadWould)
{
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t const count = 9u << 20;
    Bytes file(count);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<BYTE>(i % 251 + 1);
    fs::path const path = m_dir / "large.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // Where the failure falls: in the first piece, in a middle one, in the last page.
    for (std::size_t const fault : {page * 3, (count / 2 / page) * page, count - page}) {
        SCOPED_TRACE(testing::Message() << "fails at " << fault);
        void* memory = ::mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        auto* bytes = static_cast<BYTE*>(memory);
        ASSERT_EQ(::mprotect(bytes + fault, page, PROT_READ), 0);
        HMMIO stream = mmioOpen(path.c_str(), MMIO_READ);
        ASSERT_NE(stream, 0);
        EXPECT_EQ(mmioRead(stream, bytes, static_cast<LONG>(count)), static_cast<LONG>(fault));
        EXPECT_EQ(mmioSeek(stream, 0, 1), static_cast<LONG>(fault));
        EXPECT_EQ(std::memcmp(bytes, file.data(), fault), 0);
        EXPECT_TRUE(std::all_of(bytes + fault, bytes + count, [](BYTE b) { return b == 0; }));
        // The stream reads on from there.
        BYTE next[4] = {};
        EXPECT_EQ(mmioRead(stream, next, 4), 4);
        EXPECT_EQ(std::memcmp(next, file.data() + fault, 4), 0);
        mmioClose(stream, 0);
        ::munmap(memory, count);
    }
}

} // namespace
