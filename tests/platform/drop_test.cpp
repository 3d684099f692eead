// Dropped files, help and the 3-D look library's calls.
#include "platform/ctl3d.h"
#include "platform/memory.h"
#include "platform/shellapi.h"
#include "wm_support.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace wmtest;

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
    std::size_t const blocks = platform::test::LiveBlockCount();
    std::vector<std::string> got;
    POINT where{};
    g_handlers[WM_DROPFILES] = [&](HWND, WPARAM wParam, LPARAM) -> LRESULT {
        HDROP drop = wParam;
        UINT const count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            char name[260];
            EXPECT_EQ(DragQueryFile(drop, i, nullptr, 0), DragQueryFile(drop, i, name, sizeof name));
            got.push_back(name);
        }
        EXPECT_EQ(DragQueryFile(drop, count, nullptr, 0), 0u);
        char small[5];
        EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 4u);
        EXPECT_STREQ(small, "/sou");
        EXPECT_TRUE(DragQueryPoint(drop, &where));
        DragFinish(drop);
        return 0;
    };
    EXPECT_EQ(platform::test::DropFiles(over_inner, paths), main) << "the child passes it to its parent";
    EXPECT_TRUE(got.empty()) << "posted, not sent";
    host.pump();
    EXPECT_EQ(got, paths);
    EXPECT_EQ(where.x, 30);
    EXPECT_EQ(where.y, 30);
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks) << "DragFinish frees the handle";
    EXPECT_EQ(DragQueryFile(0x1234, 0xFFFF, nullptr, 0), 0u);

    DragAcceptFiles(main, FALSE);
    EXPECT_EQ(platform::test::DropFiles(over_inner, paths), 0);
}

std::vector<std::string> g_viewed;
bool record_viewer(const char* path)
{
    g_viewed.push_back(path);
    return true;
}

TEST_F(DropTest, HelpOpensAnExistingFileInTheViewer)
{
    auto const file = std::filesystem::temp_directory_path() / ("velmora-help-" + std::to_string(::getpid()) + ".hlp");
    std::ofstream(file) << "help";
    g_viewed.clear();
    platform::test::SetHelpViewer(record_viewer);
    EXPECT_TRUE(WinHelp(0, file.c_str(), HELP_INDEX, 0));
    EXPECT_FALSE(WinHelp(0, "/nonexistent/velmora.hlp", HELP_INDEX, 0));
    EXPECT_TRUE(WinHelp(0, file.c_str(), HELP_QUIT, 0));
    EXPECT_EQ(g_viewed, std::vector<std::string>{file.string()});
    platform::test::SetHelpViewer(nullptr);
    std::filesystem::remove(file);

    EXPECT_TRUE(Ctl3dRegister(instance));
    EXPECT_TRUE(Ctl3dAutoSubclass(instance));
    EXPECT_TRUE(Ctl3dUnregister(instance));
}

} // namespace
