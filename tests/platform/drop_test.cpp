// Dropped files, help and the 3-D look library's calls.
#include "platform/ctl3d.h"
#include "platform/dialog.h"
#include "platform/memory.h"
#include "platform/shellapi.h"
#include "wm_support.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace wmtest;

// Drops files on a window, asks for help and calls the 3-D look library, all against the headless
// host. A drop climbs from the window under the point to a parent that accepts files and is posted
// there, so the handler runs when the host is pumped. The help test swaps in viewer functions that
// record or refuse an address, and reads any message box from a scheduled callback. The viewer and
// the PATH are process-wide, so the test puts them back.
class DropTest : public WmTest {};

TEST_F(DropTest, DroppedPathsArriveInOrderAtTheWindowThatAccepts)
{
    HWND main = top("Main", 10, 10, 300, 200);
    HWND inner = child(main, 5, 20, 20, 100, 50);
    ShowWindow(main, SW_SHOW);
    std::vector<std::string> const paths = {"/sounds/door.wav", "/sounds/a b.wav", "/x/ünï.aud"};
    POINT const over_inner = platform::host::HeadlessHost::at(inner, 10, 10);
    EXPECT_EQ(platform::test::DropFiles(over_inner, paths), 0) << "nobody accepts files yet";

    DragAcceptFiles(main, TRUE);
    EXPECT_TRUE(GetWindowLong(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    // Baseline taken before the drop allocates its block; the count must be back at this value
    // once the handler has called DragFinish.
    std::size_t const blocks = platform::test::LiveBlockCount();
    std::vector<std::string> got;
    POINT where{};
    g_handlers[WM_DROPFILES] = [&](HWND, WPARAM wParam, LPARAM) -> LRESULT {
        HDROP drop = wParam;
        // Index 0xFFFF asks for the number of files instead of a name.
        UINT const count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            char name[260];
            // With no buffer the call gives the length without the terminator, which must equal
            // the number of characters copied when there is room.
            EXPECT_EQ(DragQueryFile(drop, i, nullptr, 0), DragQueryFile(drop, i, name, sizeof name));
            got.push_back(name);
        }
        EXPECT_EQ(DragQueryFile(drop, count, nullptr, 0), 0u);
        // Five bytes hold four characters and the terminator, so "/sounds/door.wav" is cut to
        // "/sou" and the call returns 4.
        char small[5];
        EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 4u);
        EXPECT_STREQ(small, "/sou");
        EXPECT_TRUE(DragQueryPoint(drop, &where));
        // Frees the block behind the handle, so each query has to come before it.
        DragFinish(drop);
        return 0;
    };
    EXPECT_EQ(platform::test::DropFiles(over_inner, paths), main) << "the child passes it to its parent";
    EXPECT_TRUE(got.empty()) << "posted, not sent";
    host.pump();
    EXPECT_EQ(got, paths);
    // The point is in the client area of the window that got the message: the child sits at 20,20
    // in main and the drop was at 10,10 inside the child, giving 30,30.
    EXPECT_EQ(where.x, 30);
    EXPECT_EQ(where.y, 30);
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks) << "DragFinish frees the handle";
    EXPECT_EQ(DragQueryFile(0x1234, 0xFFFF, nullptr, 0), 0u);

    DragAcceptFiles(main, FALSE);
    EXPECT_EQ(platform::test::DropFiles(over_inner, paths), 0);
}

// Kept outside the test because a viewer is a plain function pointer and cannot capture anything.
std::vector<std::string> g_viewed;
bool record_viewer(const char* address)
{
    g_viewed.push_back(address);
    return true;
}
bool no_viewer(const char*) { return false; }

// What the message box that comes up within `action` says; it is closed at once.
std::string message_within(platform::host::HeadlessHost& host, std::function<void()> const& action)
{
    std::string said;
    // Scheduled before action runs, because action blocks inside the box. The callback writes to
    // said by reference, so action must bring up a box and stay in it until this has run.
    platform::host::ScheduleCallback(host.now() + 10, [&] {
        HWND const box = platform::dialog::ActiveModalDialog();
        for (HWND c = box ? GetWindow(box, GW_CHILD) : 0; c; c = GetWindow(c, GW_HWNDNEXT)) {
            char text[512] = {};
            GetWindowText(c, text, sizeof text);
            said += text;
            said += '\n';
        }
        if (box)
            PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    action();
    return said;
}

// The program names its help "velmora.hlp"; the help is the HTML document of that name
// beside it, opened at its contents, or a message says where it is.
TEST_F(DropTest, HelpOpensTheDocumentAtItsContentsOrSaysWhereItIs)
{
    // The process id keeps test programs that run at the same time out of each other's folder.
    auto const dir = std::filesystem::temp_directory_path() / ("velmora-help-" + std::to_string(::getpid()));
    // The space in the folder name is there to show up as %20 in the address.
    std::filesystem::create_directories(dir / "a b");
    std::string const named = (dir / "a b" / "velmora.hlp").string();
    std::string const document = (dir / "a b" / "velmora.html").string();
    g_viewed.clear();
    platform::test::SetHelpViewer(record_viewer);
    std::string said = message_within(host, [&] { EXPECT_FALSE(WinHelp(0, named.c_str(), HELP_INDEX, 0)); });
    EXPECT_NE(said.find(document), std::string::npos) << "where the help should be: " << said;
    EXPECT_TRUE(g_viewed.empty());

    std::ofstream(document) << "<html></html>";
    EXPECT_TRUE(WinHelp(0, named.c_str(), HELP_INDEX, 0));
    EXPECT_TRUE(WinHelp(0, named.c_str(), HELP_QUIT, 0));
    // One entry for two successful calls: HELP_QUIT returns TRUE but opens nothing.
    EXPECT_EQ(g_viewed, std::vector<std::string>{"file://" + dir.string() + "/a%20b/velmora.html#contents"});

    // No program to show it: neither the one given nor xdg-open on the path.
    for (platform::test::HelpViewer viewer : {no_viewer, static_cast<platform::test::HelpViewer>(nullptr)}) {
        platform::test::SetHelpViewer(viewer);
        // Copied into a string because the setenv that follows may invalidate the pointer getenv
        // returned. The temporary folder then becomes the whole PATH, and it holds no xdg-open.
        std::string const path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", dir.c_str(), 1);
        said = message_within(host, [&] { EXPECT_FALSE(WinHelp(0, named.c_str(), HELP_INDEX, 0)); });
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_NE(said.find(document), std::string::npos) << said;
    }
    platform::test::SetHelpViewer(nullptr);
    std::filesystem::remove_all(dir);

    EXPECT_TRUE(Ctl3dRegister(instance));
    EXPECT_TRUE(Ctl3dAutoSubclass(instance));
    EXPECT_TRUE(Ctl3dUnregister(instance));
}

} // namespace
