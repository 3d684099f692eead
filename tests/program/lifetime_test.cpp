#include "program_fixture.h"

#include "platform/host.h"

#include <fstream>
#include <sstream>

namespace {

// The whole program, from its entry to its exit: File > Exit ends the message loop, and
// the settings are written back.
TEST_F(Program, ExitEndsTheProgramAndWritesTheSettings)
{
    App = AppState{};
    platform::host::ScheduleCallback(platform::host::CurrentHost().now() + 100,
                                     [] { PostMessage(App.hwndApp, WM_COMMAND, 107, 0); });
    EXPECT_EQ(VelmoraMain(instance, 0, "", SW_SHOWNORMAL), 0);
    EXPECT_FALSE(IsWindow(App.hwndApp));
    std::ifstream in(m_dir / kSettingsFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("dxExp=450"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Channels=Mono"), std::string::npos);
    App.hwndApp = 0;
}

} // namespace
