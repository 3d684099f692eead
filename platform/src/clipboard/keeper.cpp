// The session's clipboard keeper: what a program holds on the clipboard when its owner
// window goes is handed to a small program of its own, velmora-clipboard, which takes the
// clipboard with it (the bus name, and on the desktop the X selection) and serves it
// until another program takes the clipboard or the session ends.
//
// The hand-over runs over a socket pair made for the keeper, whose end it inherits as
// descriptor 3; nothing else can send it data. One record a message:
//   'F' size(8 bytes, little-endian) wire-name   one format, its bytes in the sealed
//                                                 memory file the message carries
//   'E'                                           the end of the formats
// The keeper answers 'K' once the clipboard is its own. The program handing over waits
// for that about two seconds at most and then goes its way.
#include "clipboard/clipboard_internal.h"

#include "bus/bus.h"
#include "kernel/kernel_internal.h"
#include "platform/clipboard.h"
#include "platform/kernel.h"
#include "platform/memory.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern char** environ;

namespace platform::clipboard {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKeeperDescriptor = 3;
constexpr char const* kKeeperFile = "velmora-clipboard";
// The program handing over never waits longer than this for the keeper.
constexpr auto kHandOverTimeout = 2s;
// The keeper's whole reading; the records are all sent at once, so this is generous.
constexpr auto kReceiveTimeout = 10s;
constexpr std::size_t kMaxFormats = 64;
constexpr std::size_t kHeader = 1 + 8;
constexpr std::size_t kMaxRecord = kHeader + 255;

bool g_is_keeper = false;
// Keepers started by this process that may not have ended yet: reaped when they have.
std::vector<pid_t> g_keepers;

void reap_keepers()
{
    std::erase_if(g_keepers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

int remaining_ms(Clock::time_point end)
{
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point end)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int const n = poll(&p, 1, remaining_ms(end));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// The keeper to start: the one named by VELMORA_CLIPBOARD_KEEPER when that is set, else
// the one beside the running program. Empty when there is none.
std::string keeper_path()
{
    std::string path;
    if (char const* named = std::getenv("VELMORA_CLIPBOARD_KEEPER"); named && *named) {
        path = named;
    } else {
        std::string const own = platform::kernel::detail::OwnDirectory();
        if (own.empty())
            return {};
        path = own + kKeeperFile;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        return {};
    return path;
}

struct Outgoing {
    std::string name;
    sdbus::UnixFd fd;
    std::uint64_t size = 0;
};

bool send_record(int socket, std::string const& bytes, int fd, Clock::time_point end)
{
    iovec io{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    for (;;) {
        ssize_t const n = sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(bytes.size()))
            return true;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        if (errno == EAGAIN && !wait_for(socket, POLLOUT, end))
            return false;
    }
}

// Starts the keeper on its end of the pair, in a session of its own (the terminal of the
// program handing over may go before it does).
pid_t spawn_keeper(std::string const& path, int child_end)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, child_end, kKeeperDescriptor);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string const option = "--hand-over";
    std::string const number = std::to_string(kKeeperDescriptor);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(option.c_str()),
                    const_cast<char*>(number.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What the keeper received: one format's data, until it is put on the clipboard.
struct Incoming {
    UINT format = 0;
    HANDLE data = 0;
};

void free_incoming(std::vector<Incoming>& got)
{
    for (auto const& in : got)
        platform::bus::FreeData(in.format, in.data);
    got.clear();
}

// Reads the records up to the end mark, checking each; false (with nothing kept) on
// anything malformed, and when the sender goes before the end.
bool receive(int socket, std::vector<Incoming>& got)
{
    auto const end = Clock::now() + kReceiveTimeout;
    // Every format together fits the free memory, as one alone must.
    std::uint64_t total = 0;
    for (;;) {
        if (!wait_for(socket, POLLIN, end))
            break;
        char buffer[kMaxRecord];
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t const n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Descriptors that came with the record: at most one is taken, none kept unasked.
        sdbus::UnixFd fd;
        int count = 0;
        for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            std::size_t const fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < fds; ++i) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (count++ == 0)
                    fd = sdbus::UnixFd(received, sdbus::adopt_fd);
                else
                    close(received);
            }
        }
        if (n <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || count > 1)
            break;
        if (buffer[0] == 'E' && n == 1 && count == 0)
            return true;
        if (buffer[0] != 'F' || static_cast<std::size_t>(n) <= kHeader || count != 1 || got.size() >= kMaxFormats)
            break;
        std::uint64_t size = 0;
        for (int k = 0; k < 8; ++k)
            size |= std::uint64_t{static_cast<unsigned char>(buffer[1 + k])} << (8 * k);
        std::string const name(buffer + kHeader, static_cast<std::size_t>(n) - kHeader);
        if (!PlausibleWireName(name) || size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
            total + size > FreeMemoryBytes())
            break;
        total += size;
        UINT const format = platform::bus::FormatFromWireName(name);
        if (!format || std::any_of(got.begin(), got.end(), [format](Incoming const& in) { return in.format == format; }))
            break;
        // Only a sealed memory file: nobody can change it under our reading.
        int const seals = fcntl(fd.get(), F_GET_SEALS);
        if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE))
            break;
        HANDLE const data = platform::bus::DecodeDataFromFile(format, fd, size);
        if (!data)
            break;
        got.push_back({format, data});
    }
    free_incoming(got);
    return false;
}

// The end of the pair the keeper inherited: a socket of that kind, from a process of the
// same user.
bool inherited_pair(int socket)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return false;
    ucred peer{};
    length = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

LRESULT KEEPERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Another program took the clipboard: the keeper's work is done.
    if (message == WM_DESTROYCLIPBOARD) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void HandOverToKeeper()
{
    if (g_is_keeper)
        return;
    if (char const* local = std::getenv("VELMORA_PRIVATE_CLIPBOARD"); local && std::strcmp(local, "1") == 0)
        return;
    Peer* const session = SessionPeer();
    if (!session && !HasDesktopPeer())
        return;
    // Another program may have taken the clipboard already; handing over would take it back.
    if (session && !session->still_holds())
        return;
    std::string const path = keeper_path();
    if (path.empty())
        return;

    std::vector<Outgoing> out;
    for (UINT format : LocalFormats()) {
        HANDLE const data = LocalData(format);
        std::string name = platform::bus::FormatWireName(format);
        Outgoing o;
        if (!data || !PlausibleWireName(name) || !platform::bus::EncodeDataToFile(format, data, o.fd, o.size))
            continue;
        o.name = std::move(name);
        out.push_back(std::move(o));
        if (out.size() == kMaxFormats)
            break;
    }
    if (out.empty())
        return;

    reap_keepers();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    // The keeper's end must not already be the number it gets: that copy would keep its
    // close-on-exec mark.
    if (pair[1] == kKeeperDescriptor) {
        int const moved = fcntl(pair[1], F_DUPFD_CLOEXEC, kKeeperDescriptor + 1);
        close(pair[1]);
        pair[1] = moved;
        if (moved < 0) {
            close(pair[0]);
            return;
        }
    }
    auto const end = Clock::now() + kHandOverTimeout;
    pid_t const pid = spawn_keeper(path, pair[1]);
    close(pair[1]);
    if (pid <= 0) {
        close(pair[0]);
        return;
    }
    g_keepers.push_back(pid);

    bool sent = true;
    for (auto const& o : out) {
        std::string record(kHeader, '\0');
        record[0] = 'F';
        for (int k = 0; k < 8; ++k)
            record[1 + k] = static_cast<char>((o.size >> (8 * k)) & 0xFF);
        record += o.name;
        if (!(sent = send_record(pair[0], record, o.fd.get(), end)))
            break;
    }
    if (sent && send_record(pair[0], "E", -1, end)) {
        // The keeper has the data now; its taking of the clipboard is waited for, so that
        // the clipboard is not empty between this process's end and the keeper's claim.
        char answer = 0;
        while (wait_for(pair[0], POLLIN, end)) {
            ssize_t const n = recv(pair[0], &answer, 1, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            break;
        }
    }
    close(pair[0]);
    reap_keepers();
}

} // namespace platform::clipboard

namespace platform {

int RunClipboardKeeper(int descriptor)
{
    using namespace platform::clipboard;
    g_is_keeper = true;
    if (descriptor < 0 || !inherited_pair(descriptor))
        return 2;
    std::vector<Incoming> got;
    bool const received = receive(descriptor, got);
    if (!received || got.empty()) {
        close(descriptor);
        return 1;
    }
    // Somebody to serve: the session's programs, the desktop's, or both.
    Peer* const session = SessionPeer();
    if (!session && !HasDesktopPeer()) {
        free_incoming(got);
        close(descriptor);
        return 1;
    }
    HINSTANCE instance = GetModuleHandle("VELMORA-CLIPBOARD");
    if (!instance)
        instance = platform::RegisterModule("VELMORA-CLIPBOARD", "velmora-clipboard", {});
    WNDCLASS wc;
    wc.lpfnWndProc = KEEPERPROC;
    wc.hInstance = instance;
    wc.lpszClassName = "ClipboardKeeper";
    RegisterClass(&wc);
    HWND const window = CreateWindow("ClipboardKeeper", "Clipboard", WS_OVERLAPPED, 0, 0, 1, 1, 0, 0, instance, nullptr);
    if (!window || !OpenClipboard(window)) {
        if (window)
            DestroyWindow(window);
        free_incoming(got);
        close(descriptor);
        return 1;
    }
    EmptyClipboard();
    for (auto const& in : got)
        if (!SetClipboardData(in.format, in.data))
            platform::bus::FreeData(in.format, in.data);
    got.clear();
    CloseClipboard();
    // Without the bus name and without a desktop there is nobody to serve.
    if (!HasDesktopPeer() && !session->still_holds()) {
        DestroyWindow(window);
        close(descriptor);
        return 1;
    }
    char const taken = 'K';
    (void)send(descriptor, &taken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(descriptor);

    if (session)
        platform::bus::OnDisconnect([] { PostQuitMessage(0); });
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    DestroyWindow(window);
    return 0;
}

} // namespace platform
