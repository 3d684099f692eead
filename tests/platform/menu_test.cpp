// Menus and accelerators, driven with the mouse and the keyboard.
#include "dialog_support.h"

#include <cstring>

namespace {

using uitest::UiTest;
using wmtest::g_handlers;
using wmtest::g_log;

// Supplies a captioned window with the test menu attached and an empty message log, so what a test
// finds in the log was caused by its own input.
class MenuTest : public UiTest {
protected:
    HWND main_window()
    {
        HWND const w = top("Main", 20, 20, 300, 200, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
        menu = LoadMenu(ui, "TestMenu");
        // The fatal ASSERT form can't be used in a function that returns a value, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(SetMenu(w, menu));
        ShowWindow(w, SW_SHOWNORMAL);
        host.pump();
        // Creating and showing the window sends messages of its own, which would upset the exact
        // comparisons later.
        g_log.clear();
        return w;
    }
    HMENU menu = 0;
};

// Reads an item's text and checks in passing that the returned count equals the text's length,
// also when it was cut or the item is missing. The size must not exceed the 128 bytes of the
// buffer.
std::string text_of(HMENU menu, UINT item, UINT flags, int size = 128)
{
    char buffer[128] = {};
    int const n = GetMenuString(menu, item, buffer, size, flags);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
    return buffer;
}

TEST_F(MenuTest, ItemCallsWorkOnOwnAndForeignMenus)
{
    HWND const w = main_window();
    ASSERT_EQ(GetMenu(w), menu);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    HMENU const file = GetSubMenu(menu, 0);
    HMENU const edit = GetSubMenu(menu, 1);
    EXPECT_EQ(GetMenuItemCount(file), 5);
    EXPECT_EQ(GetMenuItemID(file, 1), 101);
    EXPECT_EQ(GetMenuItemID(file, 3), 0);            // separator
    EXPECT_EQ(GetMenuItemID(menu, 0), UINT(0xFFFF)); // popup
    EXPECT_EQ(GetMenuItemID(file, 9), UINT(0xFFFF));
    EXPECT_EQ(text_of(file, 1, MF_BYPOSITION), "&Open...\tCtrl+O");
    EXPECT_EQ(text_of(menu, 101, MF_BYCOMMAND), "&Open...\tCtrl+O"); // found inside the popup
    // A size of 4 leaves room for three characters and the terminator.
    EXPECT_EQ(text_of(menu, 101, MF_BYCOMMAND, 4), "&Op");
    EXPECT_EQ(text_of(menu, 999, MF_BYCOMMAND), "");

    // The call returns the state before the change. Item 103 starts grayed, so the first call
    // reports that, and the second reports enabled while graying it again.
    EXPECT_EQ(EnableMenuItem(menu, 103, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 103, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(edit, 2, MF_BYPOSITION | MF_GRAYED), 0);
    // For an item that opens a popup, the high byte holds the number of entries in it and the low
    // byte the flags: 2 entries, popup and grayed give 0x0211.
    EXPECT_EQ(GetMenuState(edit, 2, MF_BYPOSITION), UINT((2 << 8) | MF_POPUP | MF_GRAYED));
    // An unknown item is told apart from a former state by -1, since 0 already means enabled.
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_BYCOMMAND), -1);
    EXPECT_EQ(CheckMenuItem(menu, 146, MF_BYCOMMAND | MF_UNCHECKED), static_cast<int>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(menu, 146, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // The change is made by command through the bar and read back by position in the popup, so
    // both paths must reach the same item.
    EXPECT_TRUE(ModifyMenu(menu, 107, MF_BYCOMMAND | MF_STRING, 107, "E&xit and Return to Door"));
    EXPECT_EQ(text_of(file, 4, MF_BYPOSITION), "E&xit and Return to Door");

    // Another application's window and menu, read by position as a drop target would.
    HINSTANCE foreign = GetModuleHandle("foreign-app");
    // Registers the module just once per process, so the test can be repeated.
    if (!foreign)
        foreign = platform::RegisterModule("foreign-app", "/opt/other/app", {});
    WNDCLASS wc;
    wc.lpfnWndProc = wmtest::CALLBACK_LOGGER;
    wc.hInstance = foreign;
    wc.lpszClassName = "ForeignFrame";
    ASSERT_NE(RegisterClass(&wc), 0);
    HMENU const theirs = CreateMenu();
    HMENU const their_edit = CreatePopupMenu();
    AppendMenu(their_edit, MF_STRING, 40, "&Undo");
    AppendMenu(their_edit, MF_STRING, 42, "&Paste\tShift+Ins");
    AppendMenu(theirs, MF_POPUP, their_edit, "&Edit");
    // Passing the menu here attaches it to the window, which is why the test never destroys it
    // itself.
    HWND const other = CreateWindow("ForeignFrame", "Other", WS_OVERLAPPED | WS_CAPTION, 400, 300, 200, 100, 0,
                                    theirs, foreign, nullptr);
    ASSERT_NE(other, 0);
    HMENU const read = GetMenu(other);
    EXPECT_EQ(text_of(read, 0, MF_BYPOSITION), "&Edit");
    EXPECT_EQ(text_of(GetSubMenu(read, 0), 1, MF_BYPOSITION), "&Paste\tShift+Ins");
    EXPECT_EQ(GetMenuItemID(GetSubMenu(read, 0), 1), 42);

    // A window's menu goes with it.
    DestroyWindow(other);
    EXPECT_FALSE(IsMenu(theirs));
    // Destroying the window takes down the nested popup along with the bar, so neither handle may
    // be used afterwards.
    EXPECT_FALSE(IsMenu(their_edit));
}

TEST_F(MenuTest, MouseOpensAPopupChoosesAnItemAndGrayedItemsStayInert)
{
    HWND const w = main_window();
    // Records the two opening messages in the order they arrive: the one for the whole menu must
    // come before the one for the popup.
    std::vector<UINT> order;
    g_handlers[WM_INITMENU] = [&](HWND, WPARAM wParam, LPARAM) -> LRESULT {
        EXPECT_EQ(wParam, menu);
        order.push_back(WM_INITMENU);
        return 1;
    };
    g_handlers[WM_INITMENUPOPUP] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
        order.push_back(WM_INITMENUPOPUP);
        return 0;
    };
    host.click(center(platform::menu::BarItemRect(w, 0)));
    HWND popup = 0;
    // The popup's window exists only while the menu is open, so the first step looks it up and
    // keeps the handle for the second step and for the check after closing.
    script({
        [&] {
            // ASSERT leaves just this step when it fails, not the whole test.
            ASSERT_EQ(platform::menu::OpenPopups().size(), 1u);
            popup = platform::menu::OpenPopups()[0];
            EXPECT_TRUE(host.snapshot_screen(snapshot_path("menu_file_open.png").c_str()));
            host.click(center(platform::menu::PopupItemRect(popup, 2))); // the grayed Save
        },
        [&] {
            // The click on the grayed item must have left the menu open, otherwise the next click
            // would have no popup to hit.
            EXPECT_TRUE(platform::menu::IsTracking());
            host.click(center(platform::menu::PopupItemRect(popup, 1))); // Open
        },
    });
    host.run_for(200);
    EXPECT_FALSE(platform::menu::IsTracking());
    EXPECT_EQ(order, (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP}));
    // A single 101 also proves that the grayed item sent nothing.
    EXPECT_EQ(commands(w), (std::vector<WPARAM>{101}));
    for (auto const& m : g_log) {
        if (m.message == WM_COMMAND) {
            // A command chosen from a menu carries 0 here, whereas an accelerator's has 1 in the
            // high word, as the accelerator test expects.
            EXPECT_EQ(m.lParam, 0);
        }
    }
    EXPECT_FALSE(IsWindow(popup));

    // A click outside every menu closes it without a command.
    g_log.clear();
    host.click(center(platform::menu::BarItemRect(w, 1)));
    // The window ends at x = 320 and y = 220, so this point lies far outside it and its menus.
    script({[&] { host.click(POINT{700, 500}); }});
    host.run_for(100);
    EXPECT_FALSE(platform::menu::IsTracking());
    EXPECT_TRUE(commands(w).empty());
}

TEST_F(MenuTest, KeyboardOpensByMnemonicWalksTheBarAndCascades)
{
    HWND const w = main_window();
    // Alt+F, then N: New.
    host.key_down(VK_MENU);
    // Alt is still down for this key, which makes it a mnemonic on the bar. The following N comes
    // after Alt is released and is looked up in the open popup.
    host.key('F');
    host.key_up(VK_MENU);
    host.key('N');
    // Alt alone, Right to Edit, Down opens it on Undo, Down twice to Volume, Right opens
    // the cascade on Increase, Down to Decrease, Enter.
    host.key(VK_MENU);
    // The first Down opens the popup and the next two move within it, so three are needed to reach
    // the third item.
    for (UINT k : {VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN})
        host.key(k);
    // F10 then Esc: nothing chosen. A grayed item's mnemonic chooses nothing either.
    host.key(VK_F10);
    host.key(VK_ESCAPE);
    host.key_down(VK_MENU);
    host.key('F');
    host.key_up(VK_MENU);
    host.key('S');
    // The S chose nothing and left the popup open, so one Escape closes it and the second leaves
    // the bar.
    host.key(VK_ESCAPE);
    host.key(VK_ESCAPE);
    host.pump();
    EXPECT_FALSE(platform::menu::IsTracking());
    // 100 comes from the first sequence and 152 from the cascade. Any further entry would mean
    // that the cancelled menu or the grayed item had sent a command.
    EXPECT_EQ(commands(w), (std::vector<WPARAM>{100, 152}));
}

TEST_F(MenuTest, TheKeystrokeThatEndsTheMenuReachesNoWindow)
{
    HWND const w = main_window();
    host.type_text_as_desktop(true);
    // Collects the key messages the window itself received for one key, in order. Key messages
    // carry the upper-case code but a character message may carry "n", so both forms are accepted.
    auto keys_of = [&](UINT key) {
        std::vector<UINT> out;
        for (auto const& m : g_log)
            if (m.window == w && (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) &&
                (m.wParam == key || m.wParam == std::tolower(static_cast<int>(key))))
                out.push_back(m.message);
        return out;
    };
    // Alt+F, then N held long enough to repeat: New, and nothing of N for the window.
    host.key_down(VK_MENU);
    host.key('F');
    host.key_up(VK_MENU);
    host.key('N', 2);
    host.pump();
    // One command, though the key repeats: the repeat and the release must neither choose again
    // nor fall through to the window, as the next check confirms.
    EXPECT_EQ(commands(w), (std::vector<WPARAM>{100}));
    EXPECT_TRUE(keys_of('N').empty());
    // The next press of the same key is the window's again, with its character.
    host.key('N');
    host.pump();
    // Swallowing ends with that one keystroke. If it lasted longer, part of this sequence would be
    // missing.
    EXPECT_EQ(keys_of('N'), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));

    // Alt closes a menu for good: its release does not open the bar again.
    g_log.clear();
    // F10 activates the bar and Alt leaves it. Had the release of Alt activated it again, the Q
    // would be taken as a mnemonic and never reach the window.
    host.key(VK_F10);
    host.key(VK_MENU);
    host.key('Q');
    host.pump();
    EXPECT_FALSE(platform::menu::IsTracking());
    EXPECT_EQ(keys_of('Q'), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    // Turns off again what the test switched on at its start.
    host.type_text_as_desktop(false);
}

TEST_F(MenuTest, AcceleratorsMatchModifiersExactlyAndGrayedItemsSendNothing)
{
    HWND const w = main_window();
    HACCEL const keys = LoadAccelerators(ui, "TestKeys");
    ASSERT_NE(keys, 0);
    // Names match whatever their case, and loading the same table twice gives the same handle.
    EXPECT_EQ(LoadAccelerators(ui, "testkeys"), keys);
    EXPECT_EQ(LoadAccelerators(ui, "None"), 0);
    bool gray_open = false;
    int init_menus = 0;
    // Stands in for a program that updates its menu just before it is used. The state is set both
    // ways on each call, so a case that grays item 101 doesn't affect the next one.
    g_handlers[WM_INITMENU] = [&](HWND, WPARAM m, LPARAM) -> LRESULT {
        ++init_menus;
        EnableMenuItem(m, 101, MF_BYCOMMAND | (gray_open ? MF_GRAYED : MF_ENABLED));
        return 1;
    };
    auto run = [&] {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            if (!TranslateAccelerator(w, keys, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
    };
    // One keystroke with the modifiers held during it, and the commands that must result; an empty
    // list means none.
    struct Case {
        std::vector<UINT> held;
        UINT key;
        bool gray_open;
        std::vector<WPARAM> sent;
    };
    std::vector<Case> const cases = {
        {{VK_CONTROL}, 'O', false, {101}},
        {{}, 'O', false, {}},                       // without Ctrl
        {{VK_CONTROL, VK_SHIFT}, 'O', false, {}},   // an extra modifier
        {{VK_CONTROL}, 'O', true, {}},              // grayed by the menu-opening message
        {{VK_SHIFT}, VK_F12, false, {}},            // Save is grayed in the resource
        {{}, VK_F12, false, {104}},                 // not in the menu: sent as it is
    };
    for (Case const& c : cases) {
        // Each case starts with an empty log, so its commands can be compared exactly.
        g_log.clear();
        gray_open = c.gray_open;
        for (UINT k : c.held)
            host.key_down(k);
        host.key(c.key);
        for (UINT k : c.held)
            host.key_up(k);
        // The presses and releases are already queued when this reads the first message. The match
        // therefore has to use the modifiers as they were at that keystroke, not as they are now.
        run();
        EXPECT_EQ(commands(w), c.sent) << "key " << c.key << " with " << c.held.size() << " modifiers";
        for (auto const& m : g_log) {
            if (m.message == WM_COMMAND) {
                // The 1 in the high word tells the window that the command came from an
                // accelerator and not from a menu.
                EXPECT_EQ(HIWORD(m.lParam), 1);
            }
        }
    }
    // Makes sure the handler ran at all; without it the grayed case would not have tested
    // anything.
    EXPECT_GT(init_menus, 0);
}

TEST_F(MenuTest, SystemMenuMinimizesAndClosesAndAltF4Closes)
{
    HWND const w = main_window();
    // Answers the close request without destroying the window, so the same window can be asked to
    // close twice and then be minimized.
    g_handlers[WM_CLOSE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
    host.key_down(VK_MENU);
    host.key(VK_F4);
    host.key_up(VK_MENU);
    host.pump();
    EXPECT_EQ(wmtest::messages(w, {WM_CLOSE}).size(), 1u);

    // Alt+Space opens the system menu; C chooses Close.
    host.key_down(VK_MENU);
    host.key(VK_SPACE);
    host.key_up(VK_MENU);
    host.key('C');
    host.pump();
    // The log isn't cleared after Alt+F4, so this looks at the last system command alone, and the
    // count of close requests below rises to 2.
    EXPECT_EQ(commands(w, WM_SYSCOMMAND).back(), SC_CLOSE);
    EXPECT_EQ(wmtest::messages(w, {WM_CLOSE}).size(), 2u);

    // A click on the system-menu box, then Minimize.
    host.click(center(platform::menu::BarItemRect(w, -1)));
    script({[&] {
        auto const popups = platform::menu::OpenPopups();
        ASSERT_EQ(popups.size(), 1u);
        // Positions start at 0, so 1 is the second entry of the system menu.
        host.click(center(platform::menu::PopupItemRect(popups[0], 1)));
    }});
    host.run_for(100);
    EXPECT_TRUE(IsIconic(w));
}

} // namespace
