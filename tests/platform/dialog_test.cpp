// The dialog manager: templates, the procedure protocol, the modal loop and the keyboard
// interface, driven as a user would.
#include "dialog_support.h"

#include <cstring>

namespace {

using uitest::UiTest;

struct Seen {
    LPARAM param = 0;
    HWND focus_after_init = 0;
    std::vector<std::pair<int, WORD>> notifications; // id, code
    bool packing_ok = true;
    std::string name, description, choice;
    UINT stereo = 0;
    BOOL owner_enabled_inside = TRUE;
    BOOL owner_enabled_after_inner = TRUE;
    int inner_result = -9;
    HWND owner = 0;
};
Seen g_seen;
HINSTANCE g_ui = 0;

BOOL INNERPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dialog, wParam);
        return TRUE;
    }
    return FALSE;
}

BOOL TESTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_seen.param = lParam;
        for (char const* s : {"PCM 8 bit", "PCM 16 bit", "ADPCM"})
            SendDlgItemMessage(dialog, 301, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessage(dialog, 301, CB_SETCURSEL, 0, 0);
        return TRUE;
    case WM_COMMAND: {
        int const id = wParam;
        WORD const code = HIWORD(lParam);
        if (GetDlgItem(dialog, id) && LOWORD(lParam) != GetDlgItem(dialog, id))
            g_seen.packing_ok = false;
        if (id != 330 && id != 331)
            g_seen.notifications.push_back({id, code});
        if (id == IDOK || id == IDCANCEL) {
            g_seen.owner_enabled_inside = IsWindowEnabled(g_seen.owner);
            char buffer[256];
            GetDlgItemText(dialog, 330, buffer, sizeof buffer);
            g_seen.name = buffer;
            GetDlgItemText(dialog, 331, buffer, sizeof buffer);
            g_seen.description = buffer;
            int const sel = static_cast<int>(SendDlgItemMessage(dialog, 301, CB_GETCURSEL, 0, 0));
            SendDlgItemMessage(dialog, 301, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buffer));
            g_seen.choice = buffer;
            g_seen.stereo = IsDlgButtonChecked(dialog, 304);
            EndDialog(dialog, id == IDOK ? 1 : 0);
        }
        return TRUE;
    }
    case WM_USER + 5: // opens a second modal dialog on the same owner
        g_seen.inner_result = DialogBox(g_ui, "Inner", g_seen.owner, INNERPROC);
        g_seen.owner_enabled_after_inner = IsWindowEnabled(g_seen.owner);
        return TRUE;
    default:
        return FALSE;
    }
}

class DialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        g_seen = Seen{};
        g_ui = ui;
        owner = top("Owner", 40, 40, 500, 360);
        ShowWindow(owner, SW_SHOWNORMAL);
        host.pump();
        g_seen.owner = owner;
    }
    int run(LPARAM param = 77) { return DialogBoxParam(ui, "TestBox", owner, TESTDLGPROC, param); }
    static HWND item(int id) { return GetDlgItem(platform::dialog::ActiveModalDialog(), id); }
    HWND owner = 0;
};

TEST_F(DialogTest, TabTypeAndEnterFillTheFieldsAndEndWithOk)
{
    // Focus starts on the first tab stop, the name edit.
    host.type("Door");
    host.key(VK_TAB); // to the format list
    host.key(VK_DOWN);
    host.key(VK_TAB); // to the check box
    host.key(VK_SPACE);
    host.key(VK_TAB); // to the description
    host.type("line one");
    host.key_down(VK_CONTROL);
    host.key(VK_RETURN); // Ctrl+Enter breaks the line in a multi-line edit
    host.key_up(VK_CONTROL);
    host.type("two");
    host.key(VK_RETURN); // the default push button
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_seen.param, 77);
    EXPECT_EQ(g_seen.name, "Door");
    EXPECT_EQ(g_seen.description, "line one\r\ntwo");
    EXPECT_EQ(g_seen.choice, "PCM 16 bit");
    EXPECT_EQ(g_seen.stereo, 1u);
    EXPECT_TRUE(g_seen.packing_ok);
    EXPECT_EQ(g_seen.notifications,
              (std::vector<std::pair<int, WORD>>{{301, CBN_SETFOCUS}, {301, CBN_SELCHANGE}, {301, CBN_KILLFOCUS},
                                                 {304, BN_CLICKED}, {IDOK, BN_CLICKED}}));
    EXPECT_FALSE(g_seen.owner_enabled_inside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(DialogTest, MnemonicsMoveAndClickAndEscCancels)
{
    host.key_down(VK_MENU);
    host.key('S'); // Alt+S: the Stereo box is clicked
    host.key('N'); // Alt+N: the "&Name:" label leads to the name edit
    host.key_up(VK_MENU);
    host.type("x");
    host.key(VK_TAB);
    host.key(VK_TAB);
    host.key_down(VK_SHIFT);
    host.key(VK_TAB); // back to the format list
    host.key_up(VK_SHIFT);
    host.key('A'); // a letter picks the entry that starts with it
    host.key(VK_ESCAPE);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_seen.stereo, 1u);
    EXPECT_EQ(g_seen.name, "x");
    EXPECT_EQ(g_seen.choice, "ADPCM");
    auto const& n = g_seen.notifications;
    EXPECT_NE(std::find(n.begin(), n.end(), std::pair<int, WORD>{IDCANCEL, BN_CLICKED}), n.end());
}

TEST_F(DialogTest, MouseDropsTheListPicksAnEntryAndClicksButtons)
{
    script({
        [&] {
            HWND const combo = item(301);
            RECT r{};
            GetWindowRect(combo, &r);
            // The closed box is the field alone, shorter than the 50 units the template asks.
            RECT units{0, 0, 0, 50};
            MapDialogRect(platform::dialog::ActiveModalDialog(), &units);
            EXPECT_LT(r.bottom - r.top, units.bottom / 2);
            host.click(center(r));
        },
        [&] {
            EXPECT_TRUE(SendMessage(item(301), CB_GETDROPPEDSTATE, 0, 0));
            EXPECT_TRUE(host.snapshot_screen(snapshot_path("dialog_combo_open.png").c_str()));
            RECT r{};
            GetWindowRect(item(301), &r);
            // The list opens under the field, one row per entry: click the third.
            HDC const dc = CreateCompatibleDC(0);
            SelectObject(dc, static_cast<HFONT>(SendMessage(item(301), WM_GETFONT, 0, 0)));
            TEXTMETRIC tm{};
            GetTextMetrics(dc, &tm);
            DeleteDC(dc);
            int const row = tm.tmHeight + 1;
            host.click(POINT{(r.left + r.right) / 2, r.bottom + 1 + 2 * row + row / 2});
        },
        [&] {
            EXPECT_FALSE(SendMessage(item(301), CB_GETDROPPEDSTATE, 0, 0));
            host.click(center_of(item(304)));
        },
        [&] {
            EXPECT_TRUE(host.snapshot_screen(snapshot_path("dialog_test_box.png").c_str()));
            host.click(center_of(item(IDOK)));
        },
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_seen.choice, "ADPCM");
    EXPECT_EQ(g_seen.stereo, 1u);
    auto const& n = g_seen.notifications;
    EXPECT_NE(std::find(n.begin(), n.end(), std::pair<int, WORD>{301, CBN_SELCHANGE}), n.end());
}

TEST_F(DialogTest, ModalLoopsDispatchEverythingAndNestedDialogsShareTheOwner)
{
    int ticks = 0;
    wmtest::g_handlers[WM_TIMER] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
        ++ticks;
        return 1;
    };
    SetTimer(owner, 1, 55, nullptr);
    script({
        [&] { PostMessage(platform::dialog::ActiveModalDialog(), WM_USER + 5, 0, 0); },
        [&] {
            // The inner dialog runs; the owner stays disabled and its timer keeps ticking.
            HWND const inner = platform::dialog::ActiveModalDialog();
            char caption[32];
            GetWindowText(inner, caption, sizeof caption);
            EXPECT_STREQ(caption, "Inner");
            EXPECT_FALSE(IsWindowEnabled(owner));
            host.key(VK_RETURN);
        },
        [&] { host.key(VK_ESCAPE); },
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_seen.inner_result, IDOK);
    EXPECT_FALSE(g_seen.owner_enabled_after_inner);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_GT(ticks, 0);
    KillTimer(owner, 1);

    // A quit message ends the dialog and stays pending for the loops outside.
    script({[&] { PostQuitMessage(3); }});
    EXPECT_EQ(run(), -1);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_TRUE(IsWindowEnabled(owner));

    EXPECT_EQ(DialogBox(ui, "NoSuchTemplate", owner, TESTDLGPROC), -1);
}

} // namespace
