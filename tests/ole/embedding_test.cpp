// A container (this test program) and the real Velmora program as its server, two
// processes on a private session bus. The server runs headless and is driven through its
// remote control: its commands posted, its menus read, its message boxes answered.

#include "container/container.h"
#include "container/module.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/olecli.h"
#include "platform/registry.h"
#include "platform/remote_control.h"
#include "private_bus.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <spawn.h>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

constexpr UINT IDM_RECORD = 0;
constexpr UINT IDM_SAVE = 103;
constexpr UINT IDM_EXIT = 107;

struct Notice {
    LHCLIENTOBJ object;
    int notification;
};
std::vector<Notice> g_notices;

void record_notice(void*, LHCLIENTOBJ object, int notification) { g_notices.push_back({object, notification}); }

int count_notices(int notification)
{
    int n = 0;
    for (auto const& notice : g_notices)
        n += notice.notification == notification;
    return n;
}

bool process_ended(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    auto const close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The fields of the server's "document" answer.
std::map<std::string, std::string> parse_document(std::string const& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        auto const eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "DocName") { // the rest of the line
            std::string rest;
            std::getline(in, rest);
            value += rest;
        }
        fields[key] = value;
    }
    return fields;
}

// A square tone at 11025 Hz, with `trailing` chunks after its data.
Bytes tone_image(int samples, Bytes const& trailing = {})
{
    Bytes data;
    for (int i = 0; i < samples; ++i)
        data.push_back(static_cast<std::uint8_t>(128 + ((i / 10) % 2 ? 40 : -40)));
    return riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 11025), true)) + chunk("data", data) + trailing);
}

// A "DISP" chunk with a 2 x 2 24-bit picture.
Bytes picture_chunk()
{
    Bytes disp;
    put32(disp, 8); // a packed DIB follows
    for (std::uint32_t v : {40u, 2u, 2u})
        put32(disp, v);
    put16(disp, 1);
    put16(disp, 24);
    disp.resize(4 + 40, 0);      // no compression, no palette
    disp.resize(4 + 40 + 16, 0x30); // two rows of 6 bytes, each padded to 8
    return chunk("DISP", disp);
}

class Embedding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bus of this test program's own, started once: its programs share the clipboard
        // with nobody else's.
        static bool const started = !EnsureSessionBus(true).empty();
        ASSERT_TRUE(started);
        m_dir = fs::temp_directory_path() / ("velmora-ole-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("VELMORA_WINDOWS_DIR", m_dir.c_str(), 1);
        setenv("VELMORA_HEADLESS", "1", 1);
        setenv("VELMORA_AUDIO", "null", 1);
        setenv("VELMORA_FREE_MEMORY", "600000", 1); // a recording fills 100 000 bytes
        m_host = std::make_unique<platform::host::HeadlessHost>();
        std::string const me = platform::test::SessionBusName();
        ASSERT_FALSE(me.empty());
        setenv("VELMORA_TEST_CONTROL", me.c_str(), 1);
        register_server(VELMORA_PROGRAM);
        OleSetHostNames("Velmora Container", "/docs/LETTER.DOC");
        g_notices.clear();
    }

    void TearDown() override
    {
        for (LHCLIENTOBJ object : m_objects) {
            int const pid = OleQueryServerProcess(object);
            OleRelease(object);
            if (pid > 0 && !wait_for([&] { return process_ended(pid); }, 10))
                kill(pid, SIGKILL);
        }
        m_objects.clear();
        platform::test::ResetWindowManager();
        m_host.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static void register_server(std::string const& program)
    {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "velmora", &key), ERROR_SUCCESS);
        RegSetValue(key, "protocol\\StdFileEditing\\server", REG_SZ, program.c_str(),
                    static_cast<DWORD>(program.size()));
        RegCloseKey(key);
    }

    // Runs this program's loops (the server's notices arrive through them) until `done`.
    template <typename Done> bool wait_for(Done done, int seconds = 15)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            m_host->pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_host->pump();
        return done();
    }

    LHCLIENTOBJ keep(LHCLIENTOBJ object)
    {
        m_objects.push_back(object);
        return object;
    }

    // The server of `object`, ready to be driven.
    platform::test::RemoteProgram server_of(LHCLIENTOBJ object)
    {
        platform::test::RemoteProgram remote(OleQueryServerProcess(object));
        EXPECT_TRUE(wait_for([&] { return remote.present(); }, 10));
        return remote;
    }

    std::map<std::string, std::string> document(platform::test::RemoteProgram const& remote)
    {
        return parse_document(remote.query("document"));
    }

    HWND main_window(platform::test::RemoteProgram const& remote)
    {
        return static_cast<HWND>(std::stoi(document(remote)["main"]));
    }

    bool main_visible(platform::test::RemoteProgram const& remote)
    {
        HWND const main = main_window(remote);
        for (auto const& w : remote.windows())
            if (w.handle == main)
                return w.visible;
        return false;
    }

    // Records until the input buffer is full and the recording has ended: the sound or
    // its modified mark changes (a recording replaces the selection it starts with).
    void record(platform::test::RemoteProgram const& remote)
    {
        auto const before = document(remote);
        remote.command(main_window(remote), IDM_RECORD);
        ASSERT_TRUE(wait_for([&] {
            auto d = document(remote);
            return d["device"] == "0" && (d["Snvalid"] != before.at("Snvalid") || d["bModified"] != before.at("bModified"));
        })) << remote.query("document");
    }

    // The text of the message box the server shows, with its window; empty when none.
    std::pair<HWND, std::string> message_box(platform::test::RemoteProgram const& remote)
    {
        HWND const main = main_window(remote);
        for (auto const& w : remote.windows()) {
            if (w.handle == main || !w.visible)
                continue;
            for (auto const& child : remote.children(w.handle))
                if (child.class_name == "static" && !child.text.empty())
                    return {w.handle, child.text};
        }
        return {0, {}};
    }

    std::pair<HWND, std::string> wait_message_box(platform::test::RemoteProgram const& remote)
    {
        std::pair<HWND, std::string> box;
        wait_for([&] { return (box = message_box(remote)).first != 0; }, 10);
        return box;
    }

    // Typed to the server as its desktop would: Alt and `letter` (a menu or a dialog item
    // by its mnemonic), a drag with the left button across one of its windows.
    static void alt(platform::test::RemoteProgram const& remote, char letter)
    {
        remote.key_down(VK_MENU);
        remote.key(static_cast<UINT>(letter));
        remote.key_up(VK_MENU);
    }
    static void drag(platform::test::RemoteProgram const& remote, HWND window, POINT from, POINT to)
    {
        using Kind = platform::host::InputEvent::Kind;
        remote.input(window, {Kind::MouseMove, from, 0, 0, 0});
        remote.input(window, {Kind::ButtonDown, from, 0, 0, 0});
        for (int step = 1; step <= 4; ++step)
            remote.input(window, {Kind::MouseMove, {from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4},
                                  0, 0, 0});
        remote.input(window, {Kind::ButtonUp, to, 0, 0, 0});
    }
    // The first child of the server's main window of class `name`.
    HWND child(platform::test::RemoteProgram const& remote, std::string const& name)
    {
        for (auto const& c : remote.children(main_window(remote)))
            if (c.class_name == name)
                return c.handle;
        return 0;
    }

    static int start_program(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        return static_cast<int>(pid);
    }

    static void write_file(fs::path const& path, Bytes const& image)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
    }

    static int samples_in(Bytes const& image)
    {
        // The sounds here are 8-bit mono: the "data" chunk's size is the sample count.
        for (std::size_t at = 12; at + 8 <= image.size();) {
            std::uint32_t const size = get32(image, at + 4);
            if (std::string(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 4) == "data")
                return static_cast<int>(size);
            at += 8 + size + (size & 1);
        }
        return -1;
    }

    fs::path m_dir;
    std::unique_ptr<platform::host::HeadlessHost> m_host;
    std::vector<LHCLIENTOBJ> m_objects;
};

TEST_F(Embedding, InsertRecordUpdateAndExitWithTheUpdateQuestion)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreate("velmora", record_notice, nullptr, &object), OLE_OK);
    keep(object);
    auto remote = server_of(object);
    EXPECT_TRUE(main_visible(remote));
    HWND const main = main_window(remote);
    EXPECT_EQ(remote.menu_text(main, IDM_SAVE), "&Update");
    EXPECT_EQ(remote.menu_text(main, IDM_EXIT), "E&xit and Return to LETTER.DOC");
    EXPECT_EQ(document(remote)["DocKind"], "2");

    record(remote);
    EXPECT_TRUE(wait_for([] { return count_notices(OLE_CHANGED) > 0; }));
    int const recorded = std::stoi(document(remote)["Snvalid"]);

    remote.command(main, IDM_SAVE); // "&Update"
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_SAVED) == 1; }));
    EXPECT_EQ(samples_in(OleQueryNative(object)), recorded);
    EXPECT_FALSE(OleQueryPicture(object).empty());
    EXPECT_EQ(document(remote)["bModified"], "0");

    record(remote); // unsent changes
    int const total = std::stoi(document(remote)["Snvalid"]);
    int const pid = OleQueryServerProcess(object);
    remote.command(main, IDM_EXIT);
    auto const [box, text] = wait_message_box(remote);
    ASSERT_NE(box, 0);
    EXPECT_EQ(text, "The object has been changed.\n\nUpdate LETTER.DOC before closing the object?");
    remote.command(box, IDYES);
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_CLOSED) > 0; }));
    EXPECT_EQ(count_notices(OLE_SAVED), 2);
    EXPECT_EQ(samples_in(OleQueryNative(object)), total);
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
    EXPECT_FALSE(OleIsOpen(object));
    EXPECT_EQ(OleLastError(object), OLE_OK);
}

TEST_F(Embedding, ExitAsksNothingOnceTheContainerTookTheNativeDataAndNoKeepsTheOldData)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreate("velmora", record_notice, nullptr, &object), OLE_OK);
    keep(object);
    auto remote = server_of(object);
    record(remote);
    ASSERT_EQ(OleUpdate(object), OLE_OK); // asks for "Native": the sound counts as saved
    int const taken = samples_in(OleQueryNative(object));
    EXPECT_GT(taken, 0);
    EXPECT_EQ(document(remote)["bModified"], "0");

    record(remote);
    remote.command(main_window(remote), IDM_EXIT);
    auto const [box, text] = wait_message_box(remote);
    ASSERT_NE(box, 0) << "the second recording was not sent";
    remote.command(box, IDNO);
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_CLOSED) > 0; }));
    EXPECT_EQ(count_notices(OLE_SAVED), 0);
    EXPECT_EQ(samples_in(OleQueryNative(object)), taken);

    // A fresh server for the same data, closed with nothing changed, asks nothing.
    ASSERT_EQ(OleActivate(object, 1, TRUE), OLE_OK);
    auto again = server_of(object);
    EXPECT_EQ(document(again)["Snvalid"], std::to_string(taken));
    int const pid = OleQueryServerProcess(object);
    again.command(main_window(again), IDM_EXIT);
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
}

TEST_F(Embedding, PlayRunsHiddenAndTheServerQuitsWhenReleased)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", tone_image(4000), {}, record_notice, nullptr, &object), OLE_OK);
    EXPECT_FALSE(OleIsOpen(object));
    ASSERT_EQ(OleActivate(object, 0, FALSE), OLE_OK);
    auto remote = server_of(object);
    auto d = document(remote);
    EXPECT_EQ(d["Snvalid"], "4000");
    EXPECT_EQ(d["DocKind"], "2");
    EXPECT_EQ(d["bModified"], "0");
    EXPECT_FALSE(main_visible(remote));
    int const pid = OleQueryServerProcess(object);
    ASSERT_EQ(OleRelease(object), OLE_OK);
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
}

// Playing objects one after another keeps one hidden server: the one that played before
// is closed and ends, and a played object's next Play goes to the server it has. A server
// shown to the user stays.
TEST_F(Embedding, PlayingObjectsOneAfterAnotherKeepsOneHiddenServer)
{
    std::vector<LHCLIENTOBJ> objects;
    for (int k = 0; k < 3; ++k) {
        LHCLIENTOBJ object = 0;
        ASSERT_EQ(OleCreateFromData("velmora", tone_image(2000 + k), {}, record_notice, nullptr, &object), OLE_OK);
        objects.push_back(keep(object));
    }
    std::vector<int> servers;
    auto alive = [&] {
        int n = 0;
        for (int pid : servers)
            n += !process_ended(pid);
        return n;
    };
    for (int k : {0, 1, 2, 2, 0, 1}) {
        SCOPED_TRACE("play " + std::to_string(k));
        ASSERT_EQ(OleActivate(objects[k], 0, FALSE), OLE_OK);
        int const pid = OleQueryServerProcess(objects[k]);
        if (std::find(servers.begin(), servers.end(), pid) == servers.end())
            servers.push_back(pid);
        EXPECT_TRUE(wait_for([&] { return alive() == 1; })) << alive() << " servers";
        EXPECT_EQ(document(server_of(objects[k]))["Snvalid"], std::to_string(2000 + k));
    }
    EXPECT_EQ(servers.size(), 5u) << "the second Play of object 2 went to its server";

    // Shown for editing, a server is the user's: the next Play leaves it.
    ASSERT_EQ(OleActivate(objects[1], 1, TRUE), OLE_OK);
    int const edited = OleQueryServerProcess(objects[1]);
    ASSERT_EQ(OleActivate(objects[0], 0, FALSE), OLE_OK);
    servers.push_back(OleQueryServerProcess(objects[0]));
    EXPECT_TRUE(OleIsOpen(objects[1]));
    EXPECT_FALSE(process_ended(edited));
    EXPECT_TRUE(wait_for([&] { return alive() == 2; })) << alive() << " servers";
}

// The container's announcement and notice methods answer every caller at once, a stranger
// too, and what a stranger sends changes nothing.
TEST_F(Embedding, AStrangersServerReadyAndNotifyAreAnsweredAndIgnored)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", tone_image(1000), {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    ASSERT_EQ(OleActivate(object, 0, FALSE), OLE_OK);
    Bytes const native = OleQueryNative(object);
    auto stranger = sdbus::createSessionBusConnection();
    auto container = sdbus::createProxy(*stranger, platform::test::SessionBusName(), "/org/velmora/ole/client");
    // The stranger waits for its answers on a thread of its own while this program's loop runs.
    auto answered = [&](std::function<void()> call) {
        std::atomic<int> outcome{0}; // 1 answered, 2 an error, 3 no answer in time
        std::thread caller([&] {
            try {
                call();
                outcome = 1;
            } catch (sdbus::Error const& error) {
                bool const timed_out = error.getName() == "org.freedesktop.DBus.Error.NoReply" ||
                    error.getName() == "org.freedesktop.DBus.Error.Timeout";
                outcome = timed_out ? 3 : 2;
            }
        });
        wait_for([&] { return outcome != 0; }, 5);
        caller.join();
        return outcome.load();
    };
    EXPECT_EQ(answered([&] {
                  container->callMethod("ServerReady")
                      .onInterface("org.velmora.Ole.Client")
                      .withTimeout(std::chrono::seconds(2))
                      .withArguments(std::string("no such token"), std::string("velmora"));
              }),
              1);
    std::vector<sdbus::Struct<std::string, sdbus::UnixFd, std::uint64_t>> const none;
    EXPECT_EQ(answered([&] {
                  container->callMethod("Notify")
                      .onInterface("org.velmora.Ole.Client")
                      .withTimeout(std::chrono::seconds(2))
                      .withArguments(std::string("/org/velmora/ole/doc1"), std::int32_t{OLE_CLOSED}, none);
              }),
              1);
    EXPECT_EQ(answered([&] {
                  container->callMethod("Notify")
                      .onInterface("org.velmora.Ole.Client")
                      .withTimeout(std::chrono::seconds(2))
                      .withArguments(std::string("malformed"));
              }),
              2);
    EXPECT_TRUE(OleIsOpen(object));
    EXPECT_EQ(OleQueryNative(object), native);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(Embedding, EditShowsTheSoundRewoundAndUpdateSendsTheEdit)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", tone_image(3000), {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    ASSERT_EQ(OleActivate(object, 1, TRUE), OLE_OK);
    auto remote = server_of(object);
    EXPECT_TRUE(main_visible(remote));
    HWND const main = main_window(remote);
    EXPECT_EQ(remote.menu_text(main, IDM_SAVE), "&Update");
    record(remote); // inserted at the start, where the edit verb put the position
    int const edited = std::stoi(document(remote)["Snvalid"]);
    EXPECT_GT(edited, 3000);
    remote.command(main, IDM_SAVE);
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_SAVED) == 1; }));
    EXPECT_EQ(samples_in(OleQueryNative(object)), edited);
    ASSERT_EQ(OleClose(object), OLE_OK);
    EXPECT_FALSE(OleIsOpen(object));
}

// Edit Sound shows the container's sound at once, as Open shows the same sound from a
// file: status texts, view, slider, picture, the buttons and the other controls.
TEST_F(Embedding, EditSoundShowsTheSoundAsOpenDoes)
{
    Bytes const sound = tone_image(22050, picture_chunk()); // 2.0 sec
    fs::path const file = m_dir / "door.wav";
    write_file(file, sound);
    int const opened = start_program({VELMORA_PROGRAM, file.string()});
    platform::test::RemoteProgram by_open(opened);
    ASSERT_TRUE(wait_for([&] { return by_open.present(); }));

    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", sound, {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    ASSERT_EQ(OleActivate(object, 1, TRUE), OLE_OK);
    auto remote = server_of(object);
    EXPECT_TRUE(wait_for([&] { return remote.query("shown") == by_open.query("shown"); }))
        << "Edit Sound shows:\n" << remote.query("shown") << "Open shows:\n" << by_open.query("shown");
    EXPECT_NE(remote.query("shown").find("status1=2.0 sec\n"), std::string::npos) << remote.query("shown");
    EXPECT_NE(remote.query("shown").find("picture=1 1\n"), std::string::npos) << remote.query("shown");
    auto const controls = remote.children(main_window(remote));
    auto const expected = by_open.children(main_window(by_open));
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(expected[i].class_name);
        EXPECT_EQ(controls[i].class_name, expected[i].class_name);
        EXPECT_EQ(controls[i].visible, expected[i].visible);
        EXPECT_EQ(controls[i].enabled, expected[i].enabled);
    }
    std::string title;
    for (auto const& w : remote.windows())
        title = w.handle == main_window(remote) ? w.text : title;
    EXPECT_EQ(title, "Velmora - LETTER.DOC");
    kill(opened, SIGTERM);
    wait_for([&] { return process_ended(opened); }, 5);
}

// A copy of an embedded sound saved to a file is not an update: Exit still asks, and Yes
// sends the edited sound to the container. All through the server's keys and mouse.
TEST_F(Embedding, SaveAsOfAnEmbeddedSoundLeavesTheEditToBeSent)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", tone_image(3000), {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    ASSERT_EQ(OleActivate(object, 1, TRUE), OLE_OK);
    auto remote = server_of(object);
    ASSERT_TRUE(wait_for([&] { return main_visible(remote); }));
    HWND const view = child(remote, "wavebox");
    ASSERT_NE(view, 0);
    drag(remote, view, {100, 40}, {200, 40}); // select a part of the sound
    remote.key(VK_DELETE);
    ASSERT_TRUE(wait_for([&] { return std::stoi(document(remote)["Snvalid"]) < 3000; })) << remote.query("document");
    int const edited = std::stoi(document(remote)["Snvalid"]);

    fs::path const copy = m_dir / "copy.wav";
    alt(remote, 'F');
    remote.key('A'); // Save As...
    ASSERT_TRUE(wait_for([&] {
        for (auto const& w : remote.windows())
            if (w.visible && w.text == "Save As Sound File")
                return true;
        return false;
    }));
    alt(remote, 'N');
    remote.type(copy.string() + "\r");
    ASSERT_TRUE(wait_for([&] { return fs::exists(copy); }));
    EXPECT_TRUE(wait_for([&] { return document(remote)["bModified"] == "1"; })) << remote.query("document");
    EXPECT_EQ(count_notices(OLE_SAVED), 0);

    int const pid = OleQueryServerProcess(object);
    alt(remote, 'F');
    remote.key('X'); // Exit and Return to LETTER.DOC
    auto const [box, text] = wait_message_box(remote);
    ASSERT_NE(box, 0) << "Exit asked nothing";
    EXPECT_EQ(text, "The object has been changed.\n\nUpdate LETTER.DOC before closing the object?");
    remote.key(VK_RETURN); // Yes
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_CLOSED) > 0; }));
    EXPECT_EQ(count_notices(OLE_SAVED), 1);
    EXPECT_EQ(samples_in(OleQueryNative(object)), edited);
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
}

TEST_F(Embedding, VerbsAndDataTheServerRefuses)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateFromData("velmora", tone_image(500), {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    EXPECT_EQ(OleActivate(object, 2, FALSE), OLE_ERROR_DOVERB);
    ASSERT_TRUE(OleIsOpen(object)); // the server took the data and stays
    EXPECT_EQ(document(server_of(object))["Snvalid"], "500");

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_EQ(OleSetData(object, RegisterClipboardFormat("Native"), empty), OLE_ERROR_MEMORY);
    GlobalFree(empty);
    // More than the server's free memory (600 000 bytes here): refused unread.
    Bytes const large = tone_image(700000);
    HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(large.size()));
    std::memcpy(GlobalLock(big), large.data(), large.size());
    GlobalUnlock(big);
    EXPECT_EQ(OleSetData(object, RegisterClipboardFormat("Native"), big), OLE_ERROR_MEMORY);
    GlobalFree(big);
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(OleSetData(object, CF_TEXT, text), OLE_ERROR_FORMAT);
    GlobalFree(text);
    HANDLE data = 0;
    EXPECT_EQ(OleRequestData(object, CF_TEXT, &data), OLE_ERROR_FORMAT);
    ASSERT_EQ(OleRequestData(object, RegisterClipboardFormat("OwnerLink"), &data), OLE_OK);
    auto const* link = static_cast<char const*>(GlobalLock(static_cast<HGLOBAL>(data)));
    EXPECT_STREQ(link, "velmora");
    EXPECT_STREQ(link + 8, "/docs/LETTER.DOC"); // the container's name became the document's
    GlobalUnlock(static_cast<HGLOBAL>(data));
    OleFreeData(RegisterClipboardFormat("OwnerLink"), data);
    EXPECT_EQ(document(server_of(object))["Snvalid"], "500");
}

TEST_F(Embedding, ALinkedFileIsOpenedEditedAndSavedByTheServer)
{
    fs::path const file = m_dir / "door.wav";
    {
        Bytes const image = tone_image(2000);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<char const*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
    }
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreateLink("velmora", file.c_str(), {}, record_notice, nullptr, &object), OLE_OK);
    keep(object);
    ASSERT_EQ(OleUpdate(object), OLE_OK); // the picture, through a server started for it
    EXPECT_FALSE(OleQueryPicture(object).empty());
    EXPECT_FALSE(OleIsOpen(object));

    ASSERT_EQ(OleActivate(object, 1, TRUE), OLE_OK);
    auto remote = server_of(object);
    auto d = document(remote);
    EXPECT_EQ(d["DocKind"], "1");
    EXPECT_EQ(d["DocName"], file.string());
    EXPECT_EQ(remote.menu_text(main_window(remote), IDM_SAVE).rfind("&Save", 0), 0u);
    record(remote);
    auto const before = fs::file_size(file);
    EXPECT_TRUE(OleIsOpen(object));
    ASSERT_EQ(OleSave(object), OLE_OK);
    EXPECT_GT(fs::file_size(file), before);
    EXPECT_EQ(document(remote)["bModified"], "0");
    int const pid = OleQueryServerProcess(object);
    ASSERT_EQ(OleClose(object), OLE_OK);
    // The user opened the file visibly: the program stays for the user after the link is
    // closed, until the user ends it.
    EXPECT_FALSE(process_ended(pid));
    remote.command(main_window(remote), IDM_EXIT);
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
}

TEST_F(Embedding, AKilledServerLeavesTheLastDataAndAClearError)
{
    LHCLIENTOBJ object = 0;
    ASSERT_EQ(OleCreate("velmora", record_notice, nullptr, &object), OLE_OK);
    keep(object);
    auto remote = server_of(object);
    record(remote);
    remote.command(main_window(remote), IDM_SAVE);
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_SAVED) == 1; }));
    Bytes const saved = OleQueryNative(object);
    record(remote); // never sent

    kill(OleQueryServerProcess(object), SIGKILL);
    ASSERT_TRUE(wait_for([] { return count_notices(OLE_CONNECTION_LOST) == 1; }));
    EXPECT_FALSE(OleIsOpen(object));
    EXPECT_EQ(OleLastError(object), OLE_ERROR_CONNECTION);
    EXPECT_EQ(OleQueryNative(object), saved);
    EXPECT_EQ(OleSave(object), OLE_ERROR_NOT_OPEN);

    // The saved data opens in a new server.
    ASSERT_EQ(OleActivate(object, 1, FALSE), OLE_OK);
    EXPECT_EQ(document(server_of(object))["Snvalid"], std::to_string(samples_in(saved)));
}

TEST_F(Embedding, AClassWithoutAServerOrAServerThatNeverAnswersFails)
{
    LHCLIENTOBJ object = 0;
    EXPECT_EQ(OleCreate("nosuchclass", record_notice, nullptr, &object), OLE_ERROR_CLASS);
    register_server("/bin/true"); // starts and ends without a word
    EXPECT_EQ(OleCreate("velmora", record_notice, nullptr, &object), OLE_ERROR_LAUNCH);
}

// The demo container with the real program: a new sound inserted, recorded and updated,
// the container's file saved, the container started again, and the kept sound played by
// a new server.
TEST_F(Embedding, TheContainerKeepsAnInsertedSoundAcrossARestart)
{
    HINSTANCE const instance = container::RegisterContainerModule("");
    ASSERT_NE(instance, 0);
    container::SetMessageSink([](std::string const& text, UINT) {
        ADD_FAILURE() << "the container said: " << text;
        return IDOK;
    });
    ASSERT_TRUE(container::StartContainer(instance, SW_SHOWNORMAL));
    ASSERT_TRUE(container::InsertObject());
    ASSERT_EQ(container::ObjectCount(), 1);
    LHCLIENTOBJ const object = container::Object(0).handle;
    auto remote = server_of(object);
    record(remote);
    remote.command(main_window(remote), IDM_SAVE);
    ASSERT_TRUE(wait_for([&] { return container::Object(0).native_bytes > 0; }));
    std::size_t const bytes = container::Object(0).native_bytes;
    EXPECT_TRUE(container::IsModified());
    std::string const file = (m_dir / "letter.vcn").string();
    ASSERT_TRUE(container::SaveDocument(file.c_str()));

    int const pid = OleQueryServerProcess(object);
    container::StopContainer(); // releases the object: the embedded server quits
    EXPECT_TRUE(wait_for([&] { return process_ended(pid); }));
    platform::test::ResetWindowManager();

    ASSERT_TRUE(container::StartContainer(instance, SW_SHOWNORMAL));
    ASSERT_TRUE(container::OpenDocument(file.c_str()));
    ASSERT_EQ(container::ObjectCount(), 1);
    EXPECT_EQ(container::Object(0).native_bytes, bytes);
    container::Select(0);
    ASSERT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_OK);
    auto again = server_of(container::Object(0).handle);
    EXPECT_EQ(document(again)["Snvalid"], "100000");
    EXPECT_FALSE(main_visible(again));
    container::StopContainer();
    container::SetMessageSink(nullptr);
}

// Two Velmora programs of one session: Copy in one, Paste in the other.
TEST_F(Embedding, CopyInOneVelmoraAndPasteInAnother)
{
    fs::path const file = m_dir / "door.wav";
    {
        Bytes const image = tone_image(2000);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<char const*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
    }
    int const a = start_program({VELMORA_PROGRAM, file.string()});
    int const b = start_program({VELMORA_PROGRAM});
    platform::test::RemoteProgram first(a), second(b);
    ASSERT_TRUE(wait_for([&] { return first.present() && second.present(); }));
    EXPECT_EQ(document(second)["Snvalid"], "0");

    first.command(main_window(first), 118); // Select All
    first.command(main_window(first), 112); // Copy
    ASSERT_TRUE(wait_for([] { return IsClipboardFormatAvailable(CF_WAVE) != FALSE; })); // seen from here too
    second.command(main_window(second), 113); // Paste
    EXPECT_TRUE(wait_for([&] { return document(second)["Snvalid"] == "2000"; })) << second.query("document");
    EXPECT_EQ(document(second)["rate"], "11025");

    for (int pid : {a, b}) {
        kill(pid, SIGTERM);
        wait_for([&] { return process_ended(pid); }, 5);
    }
}

// The program writes its entries into the database once; an existing class key is left
// as it is, so a program moved elsewhere does not overwrite them.
TEST_F(Embedding, TheRegistrationIsWrittenOnlyWhenTheClassKeyIsMissing)
{
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    auto run = [] {
        // With the embedding switch a missing file ends the program at once.
        std::string const command = std::string(VELMORA_PROGRAM) + " -Embedding /nonexistent/none.wav";
        return std::system(command.c_str());
    };
    auto value = [](char const* sub_key) {
        char text[1024] = {};
        LONG size = sizeof text;
        std::string const key = std::string("velmora\\") + sub_key;
        return RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), text, &size) == ERROR_SUCCESS ? std::string(text)
                                                                                             : std::string("<none>");
    };
    run();
    std::string const program = value("protocol\\StdFileEditing\\server");
    EXPECT_EQ(program, fs::path(VELMORA_PROGRAM).parent_path().string() + "/velmora.exe");
    EXPECT_EQ(value("protocol\\StdFileEditing\\verb\\0"), "&Play");
    EXPECT_EQ(value("protocol\\StdFileEditing\\verb\\1"), "&Edit");
    EXPECT_EQ(value("shell\\open\\command"), program + " %1");

    register_server("/elsewhere/velmora.exe");
    run();
    EXPECT_EQ(value("protocol\\StdFileEditing\\server"), "/elsewhere/velmora.exe");
}

} // namespace
