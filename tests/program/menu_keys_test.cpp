// The menus as the keyboard drives them: the key that picks an item is the menu's whole
// keystroke, and a menu closed from the keyboard gives the keyboard back.
#include "program_fixture.h"

#include "platform/menu.h"
#include "wave_builder.h"

#include <cstring>

namespace {

class MenuKeys : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        // Characters come as the desktop sends them: an event of their own after the key.
        host.type_text_as_desktop(true);
    }
    void TearDown() override
    {
        host.type_text_as_desktop(false);
        Program::TearDown();
    }

    static std::string text(HWND window)
    {
        char buffer[512] = {};
        GetWindowText(window, buffer, sizeof buffer);
        return buffer;
    }
};

struct ChooseCase {
    const char* what;
    char menu;    // the bar item's mnemonic
    UINT item;    // the key of the item's mnemonic
    UINT command; // what the item sends
    bool changed; // the sound has unsaved changes
    int control;  // a field of the window it opens, 0 for a message box
};

TEST_F(MenuKeys, TheKeyThatChoosesAnItemIsNotTypedIntoWhatTheItemOpens)
{
    ASSERT_TRUE(start());
    const ChooseCase cases[] = {
        {"File > Properties: the label", 'F', 'P', 109, false, 330},
        {"File > Open: the file name", 'F', 'O', 101, false, 1152},
        {"Effects > Echo: the delay", 'S', 'E', 156, false, 170},
        {"File > New on a changed sound: the question", 'F', 'N', 100, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load_document(pcm_format(1, 8, 8000), Bytes(8000, 100));
        std::strcpy(Doc.Label, "door bell");
        Doc.bModified = c.changed;
        // The window the command opens and its field, as they are when the command comes
        // from elsewhere; each is closed with Escape.
        auto seen = [&c] {
            HWND const opened = dialog();
            return opened ? text(opened) + " | " + (c.control ? text(GetDlgItem(opened, c.control)) : "") : "nothing";
        };
        std::string reference;
        script({[&] {
            reference = seen();
            host.key(VK_ESCAPE);
        }});
        SendMessage(App.hwndApp, WM_COMMAND, c.command, 0);
        ASSERT_EQ(dialog(), 0);

        std::string shown;
        script({[&] { host.key(c.item); },
                [&] {
                    shown = seen();
                    host.key(VK_ESCAPE);
                }});
        alt(c.menu);
        host.run_for(200);
        EXPECT_EQ(shown, reference);
        EXPECT_EQ(dialog(), 0);
        // Cancelled: the sound and its label are as they were.
        EXPECT_EQ(Doc.Snvalid, 8000);
        EXPECT_STREQ(Doc.Label, "door bell");
        EXPECT_EQ(Doc.bModified, c.changed);
    }
}

struct CloseCase {
    const char* what;
    bool by_mouse;             // a click on "Edit", else Alt+E
    std::vector<UINT> closing; // the keys that close it
};

TEST_F(MenuKeys, AMenuClosedFromTheKeyboardGivesTheKeyboardBack)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(8000, 100));
    const CloseCase cases[] = {
        {"Alt+E, Escape twice", false, {VK_ESCAPE, VK_ESCAPE}},
        {"a click on Edit, Escape twice", true, {VK_ESCAPE, VK_ESCAPE}},
        {"Alt+E, Alt", false, {VK_MENU}},
        {"a click on Edit, Alt", true, {VK_MENU}},
    };
    RECT const edit = platform::menu::BarItemRect(App.hwndApp, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFocus(App.hwndButtons[0]);
        std::vector<std::function<void()>> steps;
        std::size_t popups_after_first = 99;
        for (std::size_t i = 0; i < c.closing.size(); ++i)
            steps.push_back([&, i] {
                host.key(c.closing[i]);
                if (i == 1)
                    popups_after_first = platform::menu::OpenPopups().size();
            });
        steps.push_back([&] {
            if (platform::menu::IsTracking()) {
                ADD_FAILURE() << "the menu still runs";
                host.key(VK_ESCAPE);
                host.key(VK_ESCAPE);
            }
        });
        script(steps);
        if (c.by_mouse)
            host.click(POINT{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
        else
            alt('E');
        host.run_for(200);
        if (c.closing.size() > 1) {
            EXPECT_EQ(popups_after_first, 0u) << "the first Escape closes the popup only";
        }
        EXPECT_FALSE(platform::menu::IsTracking());
        EXPECT_EQ(GetFocus(), App.hwndButtons[0]);
        // The next key is the window's again: Tab moves the focus on from Record.
        host.key(VK_TAB);
        host.pump();
        EXPECT_NE(GetFocus(), App.hwndButtons[0]);
    }
}

} // namespace
