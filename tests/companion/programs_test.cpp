// The real companion programs as processes: their command line, one instance per session,
// and Velmora's Options items, which start them from Velmora's own directory, in the
// build and when installed. The programs run headless on a private session bus and a
// private audio server; pactl lists them as the server's clients.

#include "../desktop/x_session.h"
#include "platform/host.h"
#include "platform/remote_control.h"
#include "private_bus.h"
#include "pulse_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace velmora::test;
using desktop_test::eventually;
using desktop_test::finish;
using desktop_test::spawn;

// Menu command that ends a companion when sent to its visible window.
constexpr UINT kExit = 100;

struct ProgramFile {
    char const* name;
    char const* path;
};
// The paths are macros set by the build. Each name also serves as the prefix expected on the
// program's error line, so it must match what the program prints.
ProgramFile const kPrograms[] = {{"gainpad", GAINPAD_PROGRAM}, {"srcpad", SRCPAD_PROGRAM}, {"blendor", BLENDOR_PROGRAM}};

TEST(CompanionCommandLine, AnUnknownArgumentIsAUsageError)
{
    for (auto const& program : kPrograms) {
        // Starts at a value other than 2, so a run that leaves it unset cannot pass the check
        // below.
        int status = -1;
        EXPECT_TRUE(ProgramOutput({program.path, "--loud"}, &status).empty()) << program.name;
        EXPECT_EQ(status, 2) << program.name;
    }
}

TEST(CompanionCommandLine, WithoutAnAudioServerEachSaysSoOnceAndEnds)
{
    // A bus of its own: an instance running elsewhere must not answer for this start.
    ASSERT_FALSE(EnsureSessionBus(true).empty());
    for (auto const& program : kPrograms) {
        // The process id keeps test runs that share a temporary directory from reading each
        // other's error text.
        std::string const err = testing::TempDir() + "companion_noserver_" + std::to_string(getpid()) + ".err";
        pid_t const pid = spawn({program.path},
                                {"VELMORA_HEADLESS=1", "DISPLAY", "PULSE_SERVER=unix:" + testing::TempDir() + "none"},
                                err);
        EXPECT_EQ(finish(pid, std::chrono::seconds(10)), 1) << program.name;
        std::string const text = desktop_test::read_file(err);
        // rfind with position 0 tests only the start of the text, so anything printed before the
        // message makes this fail.
        EXPECT_EQ(text.rfind(std::string(program.name) + ": No audio server can be reached", 0), 0u) << text;
        // The search starts just past the first message: its "No" is at index 9 for gainpad and
        // blendor ("gainpad: " is nine characters) and at 8 for srcpad. Any hit from index 10 on
        // is therefore a second message. A longer program name would need a larger start.
        EXPECT_EQ(text.find("No audio server", 10), std::string::npos) << "said more than once: " << text;
        std::remove(err.c_str());
    }
}

// The process id of each client of the audio server, by the name of its program.
std::map<std::string, int> audio_clients()
{
    // The listing is cut at each "Client #n" heading and each piece is searched for both
    // properties. A piece that lacks either is left out, as is the text before the first heading.
    // If one program has several clients, the last one listed wins.
    std::map<std::string, int> clients;
    std::string const listing = ProgramOutput({"pactl", "list", "clients"});
    static std::regex const block(R"(Client #\d+)");
    // Index -1 makes the iterator yield the text between the matches instead of the headings
    // themselves.
    std::sregex_token_iterator it(listing.begin(), listing.end(), block, -1), end;
    static std::regex const binary(R"re(application\.process\.binary = "([^"]*)")re");
    static std::regex const pid(R"re(application\.process\.id = "(\d+)")re");
    for (; it != end; ++it) {
        std::string const text = *it;
        // The matches point into `text`, so that string must outlive their use.
        std::smatch b, p;
        if (std::regex_search(text, b, binary) && std::regex_search(text, p, pid))
            clients[b[1]] = std::stoi(p[1]);
    }
    return clients;
}

// Gone, or a zombie nobody has reaped yet (programs Velmora starts are nobody's children
// here).
bool process_ended(int pid)
{
    // The file is gone once the process has been reaped, and failing to open or read it counts as
    // ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to trust. The state letter is two places on: in "123 (gainpad) Z 1" the bracket
    // is at 12 and the Z at 14.
    auto const close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Two kinds of process are tracked for clean-up: those spawned here, which finish() waits for, and
// those Velmora spawned, which can only be signalled by id. Any test that starts a process must
// get its id into one of the two lists.
class CompanionProcess : public testing::Test {
protected:
    void SetUp() override
    {
        // Being static, the private bus is set up once for all tests of this class, and a failure
        // is remembered for the later ones too.
        static bool const bus = !EnsureSessionBus(true).empty();
        ASSERT_TRUE(bus);
        // A skip here still runs TearDown, which therefore has to cope with empty lists, a null
        // host and an empty directory path.
        if (!StartPulseServer())
            GTEST_SKIP() << "no PulseAudio server could be started";
        m_dir = fs::path(testing::TempDir()) / ("velmora-companion-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        m_host = std::make_unique<platform::host::HeadlessHost>();
        m_me = platform::test::SessionBusName();
        ASSERT_FALSE(m_me.empty());
    }

    void TearDown() override
    {
        // Programs Velmora started are not our children: they are ended by their ids.
        for (int pid : m_started_elsewhere)
            kill(pid, SIGTERM);
        // The programs are ended before their directory is removed, since their error files lie in
        // it.
        for (pid_t pid : m_children)
            finish(pid, std::chrono::seconds(3), true);
        m_host.reset();
        // With an error code remove_all reports failure without throwing, so a leftover file does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    pid_t start(std::vector<std::string> const& words)
    {
        // Standard error goes to a file named after the program, such as velmora.err, which a
        // failed check can print. Two starts of the same program use the same file. m_me tells the
        // program which bus name controls it.
        pid_t const pid = spawn(words,
                                {"VELMORA_HEADLESS=1", "VELMORA_AUDIO=null", "VELMORA_TEST_CONTROL=" + m_me,
                                 "VELMORA_WINDOWS_DIR=" + (m_dir / "windows").string(), "DISPLAY"},
                                (m_dir / (fs::path(words[0]).filename().string() + ".err")).string());
        m_children.push_back(pid);
        return pid;
    }

    bool answers(platform::test::RemoteProgram const& remote)
    {
        // A new process needs time before it appears on the bus, so presence is polled and false
        // is returned only after the wait runs out.
        return eventually([&] { return remote.present(); });
    }

    // Velmora, started from `program`, gives its three Options items: each starts its
    // program, which connects to the audio server.
    void options_start_the_companions(std::string const& program)
    {
        pid_t const velmora = start({program});
        platform::test::RemoteProgram remote(velmora);
        ASSERT_TRUE(answers(remote)) << desktop_test::read_file((m_dir / "velmora.err").string());
        HWND main = 0;
        // The main window is recognised as a visible one whose menu has item 143. The loop does
        // not stop at the first match, so the last one is kept.
        ASSERT_TRUE(eventually([&] {
            for (auto const& w : remote.windows())
                if (w.visible && !remote.menu_text(w.handle, 143).empty())
                    main = w.handle;
            return main != 0;
        }));
        EXPECT_EQ(remote.menu_text(main, 143), "&Volume Control...");
        // All three commands are sent before any waiting, so the programs start side by side.
        for (UINT id : {143u, 144u, 145u})
            ASSERT_TRUE(remote.command(main, id));
        std::map<std::string, int> clients;
        // Each poll replaces the whole map, so the loop below works on the last listing even if
        // the wait timed out.
        EXPECT_TRUE(eventually([&] {
            clients = audio_clients();
            return clients.count("gainpad") && clients.count("srcpad") && clients.count("blendor");
        })) << ProgramOutput({"pactl", "list", "clients"});
        for (char const* name : {"gainpad", "srcpad", "blendor"}) {
            // A missing program has already failed the check above. Going on would make
            // clients[name] insert 0, and kill(0, SIGTERM) in TearDown would signal the test's own
            // process group.
            if (!clients.count(name))
                continue;
            // Recorded before the first check that can return early, so TearDown still ends the
            // program.
            m_started_elsewhere.push_back(clients[name]);
            platform::test::RemoteProgram companion(clients[name]);
            ASSERT_TRUE(answers(companion)) << name;
            EXPECT_NE(companion.query("window").find("strip"), std::string::npos) << name;
            // Closed from its menu, the program ends.
            for (auto const& w : companion.windows())
                if (w.visible)
                    companion.command(w.handle, kExit);
            // The companion is not a child of the test, so it cannot be waited for and its /proc
            // entry is polled.
            EXPECT_TRUE(eventually([&] { return process_ended(clients[name]); })) << name << " did not end";
        }
        finish(velmora, std::chrono::seconds(3), true);
    }

    fs::path m_dir;
    std::unique_ptr<platform::host::HeadlessHost> m_host;
    std::string m_me;
    std::vector<pid_t> m_children;
    std::vector<int> m_started_elsewhere;
};

TEST_F(CompanionProcess, ASecondStartBringsTheFirstWindowForwardAndEnds)
{
    pid_t const first = start({GAINPAD_PROGRAM});
    platform::test::RemoteProgram remote(first);
    ASSERT_TRUE(answers(remote));
    // The first window must have its strip before the second start, so that the activation count
    // is read from a program that is fully up.
    EXPECT_TRUE(eventually([&] { return remote.query("window").find("strip kind=0") != std::string::npos; }))
        << remote.query("window");
    EXPECT_EQ(remote.query("activations"), "0");

    // The second process must end by itself with status 0, and the count in the first going from 0
    // to 1 shows that the start was passed on to it.
    pid_t const second = start({GAINPAD_PROGRAM});
    EXPECT_EQ(finish(second, std::chrono::seconds(10)), 0);
    EXPECT_EQ(remote.query("activations"), "1");

    // Another program of the three is not held back by it.
    pid_t const mixer = start({BLENDOR_PROGRAM});
    platform::test::RemoteProgram mixer_remote(mixer);
    EXPECT_TRUE(answers(mixer_remote));
    // Signal 0 delivers nothing and only checks that the process id still exists.
    EXPECT_EQ(kill(mixer, 0), 0);
}

TEST_F(CompanionProcess, VelmorasOptionsItemsStartTheProgramsBesideItInTheBuild)
{
    options_start_the_companions(VELMORA_PROGRAM);
}

TEST_F(CompanionProcess, VelmorasOptionsItemsStartTheProgramsBesideItWhenInstalled)
{
    // Installing below m_dir lets TearDown remove the whole tree.
    fs::path const prefix = m_dir / "installed";
    ASSERT_EQ(RunProgram({"cmake", "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()}), 0);
    for (char const* name : {"velmora", "gainpad", "srcpad", "blendor"})
        ASSERT_TRUE(fs::exists(prefix / "bin" / name)) << name;
    // The desktop entries and manual pages are not needed to run the programs, so a missing one is
    // reported without stopping the test.
    for (char const* name : {"gainpad", "srcpad", "blendor"}) {
        EXPECT_TRUE(fs::exists(prefix / "share/applications" / (std::string(name) + ".desktop"))) << name;
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (std::string(name) + ".1"))) << name;
    }
    options_start_the_companions((prefix / "bin/velmora").string());
}

} // namespace
