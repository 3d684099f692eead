// The clipboard between two platform programs on a private session bus: this test program
// and the peer program, each with its own window, formats and message loop.
#include "ipc_support.h"
#include "global_text.h"
#include "private_bus.h"

#include "platform/clipboard.h"
#include "platform/kernel.h"
#include "platform/memory.h"
#include "platform/user.h"

#include <sdbus-c++/sdbus-c++.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace ipctest;

// These count the messages that reach this program's window. The peer keeps its own counts and
// reports them through "state", so the two sides are checked separately.
int g_renders = 0;
int g_destroyed = 0;

// Renders the same text whatever format is asked for, so a test can tell data rendered here from
// the peer's, which names the format.
LRESULT TESTPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_RENDERFORMAT: {
        ++g_renders;
        char const text[] = "rendered here";
        // sizeof text takes in the terminating zero: 13 characters and the zero make 14 bytes, so
        // a reader of the block finds where the string ends.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof text);
        std::memcpy(GlobalLock(block), text, sizeof text);
        GlobalUnlock(block);
        // The block now belongs to the clipboard and must not be freed here. The clipboard isn't
        // opened either: a window answering WM_RENDERFORMAT only supplies the data.
        SetClipboardData(static_cast<UINT>(wParam), block);
        return 0;
    }
    case WM_DESTROYCLIPBOARD:
        ++g_destroyed;
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

using velmora::test::text_block;
using velmora::test::text_of;

// Copies the whole block, zero bytes included, where a text read would stop at the first zero. A
// block that can't be locked gives an empty string.
std::string bytes_of(HANDLE block)
{
    auto const* p = static_cast<char const*>(GlobalLock(block));
    std::string out = p ? std::string(p, GlobalSize(block)) : std::string();
    GlobalUnlock(block);
    return out;
}

class SessionClipboard : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A bus of this program's own, once for all its tests: the peers of other test
        // programs must not meet ours.
        setenv("VELMORA_PRIVATE_CLIPBOARD", "0", 1);
        // The address is a function-local static, so the bus is asked for once per process. The
        // variable above is set first and overwrites an inherited value, which keeps the clipboard
        // shared for these tests.
        static std::string const address = velmora::test::EnsureSessionBus(true);
        ASSERT_FALSE(address.empty());
    }

    void SetUp() override
    {
        // Work the bus left for the loop runs first: a reset drops what is scheduled.
        host.pump();
        platform::test::ResetWindowManager();
        platform::test::ResetClipboard();
        g_renders = g_destroyed = 0;
        // The module is registered only when the lookup finds none, so later tests in the same
        // process can use the one already there.
        instance = GetModuleHandle("ipc-test");
        if (!instance)
            instance = platform::RegisterModule("ipc-test", "/opt/velmora/ipc-test", {});
        WNDCLASS wc;
        wc.lpfnWndProc = TESTPROC;
        wc.hInstance = instance;
        wc.lpszClassName = "IpcTest";
        RegisterClass(&wc);
        window = CreateWindow("IpcTest", "Ipc", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, instance, nullptr);
        ASSERT_NE(window, 0);
        ASSERT_TRUE(peer.start({VELMORA_CLIPBOARD_PEER}, {}, loop()));
    }

    void TearDown() override
    {
        // The peer goes first, while this side can still answer it. The pump then runs what the
        // clipboard reset left for the loop before the windows are taken away.
        peer.stop();
        platform::test::ResetClipboard();
        host.pump();
        platform::test::ResetWindowManager();
    }

    // Passed to whatever waits on another process. The peer may need an answer from our window
    // before it can reply, as when it reads a delayed format, so a wait that didn't pump would
    // hold up both sides. The callback captures the fixture and must not outlive it.
    std::function<void()> loop()
    {
        return [this] { host.pump(); };
    }
    std::string ask(std::string const& command) { return peer.ask(command, loop()); }

    // Walks the formats by passing each one back to get the next, from 0 until 0 returns. A failed
    // open also gives an empty list. It closes the clipboard at the end, so call it while the
    // clipboard isn't open.
    std::vector<UINT> formats()
    {
        std::vector<UINT> out;
        if (!OpenClipboard(window))
            return out;
        for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
            out.push_back(f);
        CloseClipboard();
        return out;
    }

    // Declared before the peer, so it is built earlier and destroyed later: the loop callback
    // pumps this host for as long as the peer exists.
    platform::host::HeadlessHost host{320, 240};
    HINSTANCE instance = 0;
    HWND window = 0;
    Peer peer;
};

TEST_F(SessionClipboard, PeerHoldsTheClipboardAndRendersADelayedFormatForUs)
{
    // Registered in a different order in each program: the numbers differ, the names match.
    std::string const peer_b = ask("register VelmoraTestB");
    std::string const peer_a = ask("register VelmoraTestA");
    UINT const a = RegisterClipboardFormat("VelmoraTestA");
    UINT const b = RegisterClipboardFormat("VelmoraTestB");
    // Different numbers are a precondition of the test. If both programs had the same ones, a
    // format passed by number instead of by name would go unnoticed.
    ASSERT_NE(std::to_string(a), peer_a);
    ASSERT_NE(std::to_string(b), peer_b);
    ASSERT_EQ(ask("copy text=hello later=VelmoraTestA"), "ok");

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(a));
    EXPECT_FALSE(IsClipboardFormatAvailable(b));
    // The delayed format counts although no data exists for it yet.
    EXPECT_EQ(CountClipboardFormats(), 2);
    EXPECT_EQ(GetClipboardOwner(), 0) << "no window of this program owns it";
    EXPECT_EQ(formats(), (std::vector<UINT>{CF_TEXT, a})) << "in the order put on";
    EXPECT_EQ(ask("state"), "owner 1 renders 0 destroyed 0") << "listing renders nothing";

    ASSERT_TRUE(OpenClipboard(window));
    HANDLE const rendered = GetClipboardData(a);
    EXPECT_EQ(text_of(rendered), "rendered VelmoraTestA");
    EXPECT_EQ(GetClipboardData(a), rendered) << "fetched once per holding";
    EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "hello");
    EXPECT_EQ(GetClipboardData(b), 0);
    CloseClipboard();
    // One render for two reads of the format: the second read was served from the block already
    // fetched.
    EXPECT_EQ(ask("state"), "owner 1 renders 1 destroyed 0");

    // The same contents at the next open: still the same handle.
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(GetClipboardData(a), rendered);
    CloseClipboard();
}

TEST_F(SessionClipboard, LargeWaveRenderedOnRequestArrivesWhole)
{
    std::string wave(3 << 20, '\0');
    // Neighbouring bytes differ: index 1 gives 7919 >> 3 = 989, low byte 221, and index 2 gives
    // 1979, low byte 187. A stretch left at zero would show in the comparison.
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<char>((i * 7919) >> 3);
    std::string const path = testing::TempDir() + "velmora_ipc_wave_" + std::to_string(getpid()) + ".bin";
    std::ofstream(path, std::ios::binary).write(wave.data(), static_cast<std::streamsize>(wave.size()));
    ASSERT_EQ(ask("copy laterwave=" + path), "ok");
    ASSERT_TRUE(OpenClipboard(window));
    HANDLE const data = GetClipboardData(CF_WAVE);
    ASSERT_NE(data, 0);
    EXPECT_EQ(GlobalSize(data), wave.size());
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two strings
    // of 3 MiB.
    EXPECT_TRUE(bytes_of(data) == wave) << "the bytes differ";
    CloseClipboard();
    std::remove(path.c_str());
}

TEST_F(SessionClipboard, OwnershipMovesAndTheFormerHolderDropsItsContents)
{
    UINT const a = RegisterClipboardFormat("VelmoraTestA");
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_TEXT, text_block("mine"));
    // A null handle promises the format without data; TESTPROC supplies it when somebody reads it.
    SetClipboardData(a, 0);
    ASSERT_TRUE(CloseClipboard());

    // The peer reads our delayed format: our window renders it from our loop.
    EXPECT_EQ(ask("formats"), "formats #1 VelmoraTestA");
    EXPECT_EQ(ask("read VelmoraTestA"), "data rendered here");
    EXPECT_EQ(g_renders, 1);
    EXPECT_EQ(ask("read text"), "data mine");

    // Counted while our text and the rendered block are both still held, so the count must fall
    // once ownership is lost.
    std::size_t const blocks = platform::test::LiveBlockCount();
    ASSERT_EQ(ask("copy text=theirs"), "ok");
    // The peer's "ok" doesn't mean that this program has heard of the change yet, so the loop is
    // pumped until the owner is gone.
    EXPECT_TRUE(eventually([&] { return GetClipboardOwner() == 0; }, loop())) << "still the owner";
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_LT(platform::test::LiveBlockCount(), blocks) << "our data is freed";
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "theirs");
    EXPECT_EQ(GetClipboardData(a), 0);
    CloseClipboard();
    EXPECT_EQ(ask("state"), "owner 1 renders 0 destroyed 0");

    // And back: emptying here takes it from the peer, even with nothing put on.
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(eventually([&] { return ask("state") == "owner 0 renders 0 destroyed 1"; }, loop()));
    EXPECT_EQ(ask("formats"), "formats");
}

TEST_F(SessionClipboard, HolderThatExitsLeavesNoClipboard)
{
    ASSERT_EQ(ask("copy text=gone"), "ok");
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    // The checks below don't poll: the first query after the holder's death must already find the
    // clipboard empty.
    peer.kill_now();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(CountClipboardFormats(), 0);
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0);
    CloseClipboard();
}

// A holder that breaks the rules: names that mean nothing, a standard number out of
// range, and data in a file it could still shrink.
TEST_F(SessionClipboard, WhatAHolderSendsIsCheckedBeforeUse)
{
    // The peer has to leave the bus first, because the name requested below can have only one
    // owner at a time.
    peer.stop();
    auto rogue = sdbus::createSessionBusConnection();
    rogue->requestName("org.velmora.Clipboard");
    auto object = sdbus::createObject(*rogue, "/org/velmora/Clipboard");
    object->registerMethod("Formats").onInterface("org.velmora.Clipboard").implementedAs([] {
        // Only "#12" and "#1" are usable among these names. The rest must be dropped without
        // spoiling the list or changing the order of those two.
        std::vector<std::string> names{"#12", "", "#49153", "#0", std::string("bad\x01name"),
                                       std::string(300, 'x'), "#1"};
        return std::make_tuple(std::uint64_t{7}, names);
    });
    object->registerMethod("GetData").onInterface("org.velmora.Clipboard").implementedAs(
        [](std::uint64_t, std::string const& name) {
            // An unsealed file for the wave; a sealed one, but shorter than claimed, for text.
            int const fd = memfd_create("rogue", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            EXPECT_EQ(write(fd, "RIFF1234", 8), 8);
            if (name == "#1")
                fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
            // adopt_fd gives the descriptor to the UnixFd, which closes it, so it isn't closed
            // here.
            return std::make_tuple(sdbus::UnixFd(fd, sdbus::adopt_fd), std::uint64_t{name == "#1" ? 4096u : 8u});
        });
    object->finishRegistration();
    // The handlers run on the connection's own thread. The test thread is meanwhile blocked in the
    // clipboard calls that wait for their replies.
    rogue->enterEventLoopAsync();

    EXPECT_EQ(formats(), (std::vector<UINT>{CF_WAVE, CF_TEXT}));
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(GetClipboardData(CF_WAVE), 0) << "an unsealed file is refused";
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "a file shorter than its size is refused";
    CloseClipboard();
    rogue->leaveEventLoop();
}

// A holder's memory file is taken only up to the free memory the program counts with:
// a sealed sparse file that claims 2 GiB, or more than the free memory, is refused before
// anything is allocated for it, and the program does not grow.
TEST_F(SessionClipboard, AHolderCannotMakeThisProgramAllocateMoreThanItsFreeMemory)
{
    peer.stop();
    constexpr std::uint64_t kHuge = 0x7FFFFFFF;
    constexpr std::uint64_t kLimit = 1 << 20;
    auto rogue = sdbus::createSessionBusConnection();
    rogue->requestName("org.velmora.Clipboard");
    auto object = sdbus::createObject(*rogue, "/org/velmora/Clipboard");
    object->registerMethod("Formats").onInterface("org.velmora.Clipboard").implementedAs([] {
        return std::make_tuple(std::uint64_t{7}, std::vector<std::string>{"#12", "#1"});
    });
    object->registerMethod("GetData").onInterface("org.velmora.Clipboard").implementedAs(
        [&](std::uint64_t, std::string const& name) {
            // The wave: 2 GiB of holes. The text: one byte more than the free memory set below.
            std::uint64_t const size = name == "#12" ? kHuge : kLimit + 1;
            int const fd = memfd_create("rogue", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            // The length is set before the seals, as F_SEAL_GROW would refuse it afterwards.
            // Growing an empty file this way leaves holes, so the huge file takes almost no
            // memory.
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
            return std::make_tuple(sdbus::UnixFd(fd, sdbus::adopt_fd), size);
        });
    object->finishRegistration();
    rogue->enterEventLoopAsync();

    // ru_maxrss is the peak in KiB and doesn't fall again, so even a large allocation freed at
    // once would show.
    auto resident_kb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    long const before = resident_kb();
    std::size_t const blocks = platform::test::LiveBlockCount();
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(GetClipboardData(CF_WAVE), 0) << "2 GiB was taken";
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks);
    // The allowance is 64 MiB, enough for ordinary growth and far below the 2 GiB claimed.
    EXPECT_LT(resident_kb() - before, 64 * 1024) << "the program grew";

    platform::test::SetFreeMemoryBytes(kLimit);
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "more than the free memory was taken";
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks);
    // The same data once it fits.
    platform::test::SetFreeMemoryBytes(kLimit + 1);
    HANDLE const text = GetClipboardData(CF_TEXT);
    EXPECT_NE(text, 0);
    EXPECT_EQ(GlobalSize(text), kLimit + 1);
    platform::test::SetFreeMemoryBytes(0);
    CloseClipboard();
    rogue->leaveEventLoop();
}

// A holder that ends hands what it holds to the keeper, which serves it until another
// program takes the clipboard; the next holder's keeper is a new one.
TEST_F(SessionClipboard, WhatAnEndedHolderLeftStaysWithTheKeeper)
{
    peer.stop();
    adopt_orphans();
    KeeperCleanup cleanup(VELMORA_CLIPBOARD_KEEPER);
    std::vector<std::string> const env{"VELMORA_CLIPBOARD_KEEPER=" VELMORA_CLIPBOARD_KEEPER, "VELMORA_HEADLESS=1",
                                       "DISPLAY"};
    // 204805 bytes, five past a multiple of 1024, so a transfer in blocks of that size ends with a
    // partial one.
    std::string wave(200 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<char>((i * 7919) >> 5);
    std::string const path = testing::TempDir() + "velmora_keeper_wave_" + std::to_string(getpid()) + ".bin";
    std::ofstream(path, std::ios::binary).write(wave.data(), static_cast<std::streamsize>(wave.size()));
    UINT const a = RegisterClipboardFormat("VelmoraTestA");

    Peer first;
    ASSERT_TRUE(first.start({VELMORA_CLIPBOARD_PEER}, env, loop()));
    ASSERT_EQ(first.ask("copy text=first", loop()), "ok");
    EXPECT_EQ(first.stop(), 0);
    // Looked up once, without waiting: the hand-over has to be complete by the time stop()
    // returns.
    auto keepers = children_running(VELMORA_CLIPBOARD_KEEPER);
    ASSERT_EQ(keepers.size(), 1u) << "no keeper took over";
    pid_t const old_keeper = keepers.front();
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "first");
    CloseClipboard();

    Peer second;
    ASSERT_TRUE(second.start({VELMORA_CLIPBOARD_PEER}, env, loop()));
    ASSERT_EQ(second.ask("copy later=VelmoraTestA wave=" + path, loop()), "ok");
    EXPECT_EQ(wait_child(old_keeper, loop()), 0) << "the old keeper stays when another program takes the clipboard";
    EXPECT_EQ(second.stop(), 0);
    keepers = children_running(VELMORA_CLIPBOARD_KEEPER);
    ASSERT_EQ(keepers.size(), 1u);

    // The delayed format was rendered before the holder went.
    EXPECT_EQ(formats(), (std::vector<UINT>{a, CF_WAVE}));
    ASSERT_TRUE(OpenClipboard(window));
    EXPECT_EQ(text_of(GetClipboardData(a)), "rendered VelmoraTestA");
    HANDLE const data = GetClipboardData(CF_WAVE);
    EXPECT_TRUE(data && bytes_of(data) == wave) << "the wave bytes differ";
    CloseClipboard();

    // Taking the clipboard here ends the keeper; what we put on stays ours.
    ASSERT_TRUE(OpenClipboard(window));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_TEXT, text_block("mine"));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(wait_child(keepers.front(), loop()), 0);
    // The keeper has exited by now, and its leaving must not clear what was put on here.
    EXPECT_EQ(GetClipboardOwner(), window);
    EXPECT_EQ(formats(), (std::vector<UINT>{CF_TEXT}));
    std::remove(path.c_str());
}

// Without a keeper to hand to, or in a program whose clipboard is its own, an ending
// holder leaves nothing behind.
TEST_F(SessionClipboard, NoKeeperWhenPrivateOrNoneIsFound)
{
    peer.stop();
    adopt_orphans();
    KeeperCleanup cleanup(VELMORA_CLIPBOARD_KEEPER);
    struct Case {
        char const* what;
        std::vector<std::string> env;
    };
    // Each case blocks the hand-over in one way: the first names a real keeper but has a private
    // clipboard, the second names a keeper path that doesn't exist.
    Case const cases[] = {
        {"private clipboard",
         {"VELMORA_PRIVATE_CLIPBOARD=1", "VELMORA_CLIPBOARD_KEEPER=" VELMORA_CLIPBOARD_KEEPER, "VELMORA_HEADLESS=1"}},
        {"no keeper", {"VELMORA_CLIPBOARD_KEEPER=/nonexistent/velmora-clipboard", "VELMORA_HEADLESS=1"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Peer leaving;
        ASSERT_TRUE(leaving.start({VELMORA_CLIPBOARD_PEER}, c.env, loop()));
        ASSERT_EQ(leaving.ask("copy text=gone", loop()), "ok");
        EXPECT_EQ(leaving.stop(), 0);
        EXPECT_TRUE(children_running(VELMORA_CLIPBOARD_KEEPER).empty()) << "a keeper was started";
        EXPECT_EQ(CountClipboardFormats(), 0);
    }
}

// The keeper takes only well-formed hand-overs: sealed memory files of the size claimed,
// under names that mean something, up to the end mark. Anything else and it leaves.
TEST_F(SessionClipboard, KeeperTakesOnlyAWellFormedHandOver)
{
    peer.stop();
    // A file of `bytes`, grown with holes to `length` when that is longer.
    auto memory_file = [](std::string const& bytes, bool sealed, std::uint64_t length) {
        // Sealing comes last, since the seals forbid both the write and the growth above them. A
        // length of 0 leaves the file at the size of its bytes.
        int const fd = memfd_create("handover", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (length > bytes.size()) {
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0);
        }
        if (sealed)
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
        return fd;
    };
    // A record is 'F', the size as eight bytes with the lowest first, then the name up to the end
    // of the packet. For "#1" and 4096 that is 11 bytes, the size being 00 10 and six zeros.
    auto record = [](std::string const& name, std::uint64_t size) {
        std::string r(1, 'F');
        for (int k = 0; k < 8; ++k)
            r += static_cast<char>((size >> (8 * k)) & 0xFF);
        return r + name;
    };
    struct Case {
        char const* what;
        std::string record;
        bool sealed;
        bool end;
        // Rows that leave these two out expect a refusal and a file no longer than its bytes.
        bool taken = false;
        std::uint64_t length = 0;
    };
    // Each refused row departs from the well-formed one in a single respect, so its refusal can be
    // put down to that.
    Case const cases[] = {
        {"well formed", record("#1", 5), true, true, true},
        {"unsealed file", record("#1", 5), false, true},
        {"file shorter than its size", record("#1", 4096), true, true},
        {"name that means nothing", record("#0", 5), true, true},
        {"unprintable name", record(std::string("bad\x01name"), 5), true, true},
        {"no end mark", record("#1", 5), true, false},
        {"2 GiB of holes", record("#1", 0x7FFFFFFF), true, true, false, 0x7FFFFFFF},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        // SOCK_SEQPACKET keeps the record and the end mark apart as separate packets. SOCK_CLOEXEC
        // keeps our end out of the keeper, which would otherwise hold it open itself and not
        // notice when we close it.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        pid_t const keeper = fork();
        if (keeper == 0) {
            // The number must agree with the "3" passed after --hand-over.
            dup2(pair[1], 3);
            setenv("VELMORA_HEADLESS", "1", 1);
            execl(VELMORA_CLIPBOARD_KEEPER, VELMORA_CLIPBOARD_KEEPER, "--hand-over", "3", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit keeps the child from running the test program's
            // exit code, and 127 can't be taken for the 0 or 1 expected of a keeper.
            _exit(127);
        }
        // With our copy of the keeper's end closed, recv below returns 0 if the keeper dies, where
        // it would otherwise wait forever.
        close(pair[1]);
        // The length of 5 takes in the terminating zero and matches the size in the records that
        // claim 5.
        int const fd = memory_file(std::string("data", 5), c.sealed, c.length);
        iovec io{const_cast<char*>(c.record.data()), c.record.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &fd, sizeof(int));
        // MSG_NOSIGNAL turns a send to a keeper that has left into a failed expectation; SIGPIPE
        // would end the whole test program.
        EXPECT_EQ(sendmsg(pair[0], &msg, MSG_NOSIGNAL), static_cast<ssize_t>(c.record.size()));
        // The descriptor in flight keeps the file alive, so our own can be closed as soon as the
        // message is sent.
        close(fd);
        if (c.end) {
            EXPECT_EQ(send(pair[0], "E", 1, MSG_NOSIGNAL), 1);
        }
        if (c.taken) {
            char answer = 0;
            EXPECT_EQ(recv(pair[0], &answer, 1, 0), 1);
            EXPECT_EQ(answer, 'K');
            close(pair[0]);
            ASSERT_TRUE(OpenClipboard(window));
            EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "data");
            // Emptying takes the clipboard from the keeper, which then exits with 0. The reset
            // below drops our own hold, so the next row starts with no holder.
            ASSERT_TRUE(EmptyClipboard());
            ASSERT_TRUE(CloseClipboard());
            EXPECT_EQ(wait_child(keeper, loop()), 0);
            platform::test::ResetClipboard();
            continue;
        }
        // For the row without an end mark this is what ends the hand-over: the keeper sees the
        // socket close before any "E" and must discard the record it got.
        close(pair[0]);
        EXPECT_EQ(wait_child(keeper, loop()), 1);
        EXPECT_EQ(CountClipboardFormats(), 0) << "the keeper took the clipboard";
    }
}

} // namespace
