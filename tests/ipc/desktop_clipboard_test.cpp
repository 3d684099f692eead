// The desktop's clipboard under a virtual X server: the peer program on the desktop host
// holds the platform's clipboard and xclip reads it in the desktop's formats; xclip holds
// the desktop's clipboard and the peer reads it as platform formats. Skipped without Xvfb
// or xclip.
#include "ipc_support.h"

#include "platform/gdi.h"
#include "x_server.h"


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace ipctest;

bool on_path(char const* tool)
{
    std::string const command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A RIFF image whose length field is right, with data that shows any misplaced chunk.
std::string wave_image(std::size_t size)
{
    std::string image(size, '\0');
    for (std::size_t i = 12; i < size; ++i)
        image[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::uint32_t const length = static_cast<std::uint32_t>(size - 8);
    image.replace(0, 4, "RIFF");
    for (int k = 0; k < 4; ++k)
        image[4 + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
    image.replace(8, 4, "WAVE");
    return image;
}

class DesktopClipboard : public testing::Test {
protected:
    void SetUp() override
    {
        for (char const* tool : {"Xvfb", "xclip"})
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is not installed";
        m_display = velmora::test::StartXServer("640x480x24", m_server);
        ASSERT_FALSE(m_display.empty()) << "the X server did not start";
        m_dir = testing::TempDir() + "velmora_xclip_" + std::to_string(getpid()) + "_";
        // The desktop's clipboard alone: no session bus between platform programs here.
        ASSERT_TRUE(m_peer.start({VELMORA_CLIPBOARD_PEER, "desktop"},
                                 {"DISPLAY=" + m_display, "VELMORA_HEADLESS", "WAYLAND_DISPLAY",
                                  "SDL_RENDER_DRIVER=software", "VELMORA_PRIVATE_CLIPBOARD=1"},
                                 idle))
            << "the peer did not start on the desktop";
    }

    void TearDown() override
    {
        m_peer.stop();
        for (pid_t pid : m_clients) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        for (char const* name : {"wave", "out", "text"})
            std::remove((m_dir + name).c_str());
    }

    // xclip reading the clipboard as `target`: what it wrote.
    std::string xclip_out(std::string const& target)
    {
        std::string const out = m_dir + "out";
        std::remove(out.c_str());
        std::string const command = "DISPLAY=" + m_display + " timeout 20 xclip -selection clipboard -t '" + target +
            "' -o > '" + out + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return "<xclip failed>";
        return read_file(out);
    }

    // xclip holding the clipboard with the file's bytes as `target`, until it is ended.
    void xclip_in(std::string const& target, std::string const& path)
    {
        pid_t const pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", m_display.c_str(), 1);
            if (FILE* null = std::fopen("/dev/null", "w"))
                dup2(fileno(null), 1);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", target.c_str(), "-i", path.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        m_clients.push_back(pid);
    }

    std::string ask(std::string const& command) { return m_peer.ask(command, idle); }

    static void idle() {}

    pid_t m_server = 0;
    std::string m_display;
    std::string m_dir;
    Peer m_peer;
    std::vector<pid_t> m_clients;
};

TEST_F(DesktopClipboard, DesktopProgramsReadThePlatformClipboardInTheirFormats)
{
    // Above the chunk size, so the incremental protocol carries it.
    std::string const wave = wave_image(700 * 1024 + 3);
    write_file(m_dir + "wave", wave);
    ASSERT_EQ(ask("copy wave=" + m_dir + "wave text=caf\xE9 picture"), "ok");

    std::string const targets = xclip_out("TARGETS");
    for (char const* target : {"audio/x-wav", "audio/wav", "text/plain", "UTF8_STRING", "STRING", "image/png"})
        EXPECT_NE(targets.find(target), std::string::npos) << target << " missing from:\n" << targets;
    std::string const got = xclip_out("audio/x-wav");
    EXPECT_EQ(got.size(), wave.size());
    EXPECT_TRUE(got == wave) << "the wave bytes differ";
    EXPECT_TRUE(xclip_out("audio/wav") == wave);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "caf\xC3\xA9");
    EXPECT_EQ(xclip_out("STRING"), "caf\xE9");

    // The metafile picture, played at its size on white.
    std::string const png = xclip_out("image/png");
    HBITMAP const picture = platform::gdi::DecodePng(png.data(), png.size());
    ASSERT_NE(picture, 0) << "not a PNG image";
    BITMAP info{};
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 40);
    EXPECT_EQ(info.bmHeight, 20);
    HDC const dc = CreateCompatibleDC(0);
    HGDIOBJ const old = SelectObject(dc, picture);
    EXPECT_EQ(GetPixel(dc, 20, 10), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    EXPECT_EQ(ask("state"), "owner 1 renders 1 destroyed 0") << "the picture is rendered once, when asked for";
}

TEST_F(DesktopClipboard, PlatformProgramReadsWhatADesktopProgramHolds)
{
    std::string const wave = wave_image(300 * 1024);
    write_file(m_dir + "wave", wave);
    ASSERT_EQ(ask("copy text=mine"), "ok");
    xclip_in("audio/x-wav", m_dir + "wave");
    // Taking the desktop's clipboard empties the platform's.
    EXPECT_TRUE(eventually([&] { return ask("state") == "owner 0 renders 0 destroyed 1"; }, idle));
    EXPECT_TRUE(eventually([&] { return ask("formats") == "formats #12"; }, idle));
    EXPECT_EQ(ask("read wave " + m_dir + "out"), "size " + std::to_string(wave.size()));
    EXPECT_TRUE(read_file(m_dir + "out") == wave) << "the wave bytes differ";

    write_file(m_dir + "text", "h\xC3\xA9llo \xE2\x82\xAC");
    xclip_in("UTF8_STRING", m_dir + "text");
    EXPECT_TRUE(eventually([&] { return ask("formats") == "formats #1"; }, idle));
    EXPECT_EQ(ask("read text"), "data h\xE9llo ?") << "Latin-1, with '?' for what it lacks";
}

// A desktop holder that ends hands its contents to the keeper, which holds the desktop's
// clipboard with them until a desktop program takes it.
TEST_F(DesktopClipboard, WhatAnEndedHolderLeftStaysOnTheDesktop)
{
    m_peer.stop();
    adopt_orphans();
    KeeperCleanup cleanup(VELMORA_CLIPBOARD_KEEPER);
    std::string const wave = wave_image(300 * 1024 + 1);
    write_file(m_dir + "wave", wave);
    // The desktop alone again: a session bus that cannot be reached.
    ASSERT_TRUE(m_peer.start({VELMORA_CLIPBOARD_PEER, "desktop"},
                             {"DISPLAY=" + m_display, "VELMORA_HEADLESS", "WAYLAND_DISPLAY", "SDL_RENDER_DRIVER=software",
                              "VELMORA_PRIVATE_CLIPBOARD", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                              "VELMORA_CLIPBOARD_KEEPER=" VELMORA_CLIPBOARD_KEEPER},
                             idle));
    ASSERT_EQ(ask("copy laterwave=" + m_dir + "wave"), "ok");
    EXPECT_EQ(m_peer.stop(), 0);
    auto const keepers = children_running(VELMORA_CLIPBOARD_KEEPER);
    ASSERT_EQ(keepers.size(), 1u) << "no keeper took over";
    // A keeper slow to start (a loaded machine) takes the selection after the holder
    // stopped waiting for it.
    EXPECT_TRUE(eventually([&] { return xclip_out("TARGETS").find("audio/x-wav") != std::string::npos; }, idle))
        << "the keeper does not hold the desktop's clipboard";
    EXPECT_TRUE(xclip_out("audio/x-wav") == wave) << "the wave bytes differ";

    write_file(m_dir + "text", "theirs");
    xclip_in("UTF8_STRING", m_dir + "text");
    EXPECT_EQ(wait_child(keepers.front(), idle), 0) << "the keeper stays when a desktop program takes the clipboard";
}

} // namespace
