// Message boxes answered by key and by click, their modes, and a look at each icon.
#include "dialog_support.h"

#include <cstring>

namespace {

using uitest::UiTest;

// Opens message boxes over an owner window and checks the returned button id, plus which windows
// are disabled meanwhile. MessageBox blocks in its own loop until it is answered, so the input has
// to be arranged first: either keys are queued or a callback is scheduled through script. The
// first test walks a table of styles and keys; the second inspects the open box from inside the
// callback and then clicks its last button. Both finish each round by checking that the owner is
// enabled again.
class MessageBoxTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since top and the host belong to the fixture it prepares.
        UiTest::SetUp();
        owner = top("Velmora", 40, 40, 400, 300);
        ShowWindow(owner, SW_SHOWNORMAL);
        // Handles what creating and showing the owner queued, so that a test's own keys are not
        // mixed with it.
        host.pump();
    }
    HWND owner = 0;
};

TEST_F(MessageBoxTest, KeysGiveTheButtonIds)
{
    struct Case {
        UINT style;
        std::vector<UINT> keys;
        int result;
    };
    // Without a default flag the first button has the focus: in the Yes/No/Cancel row Tab moves
    // from Yes to No and Enter then gives IDNO. MB_DEFBUTTON2 starts on Cancel, so Enter alone
    // gives IDCANCEL. A box with just OK takes Esc as OK, and a letter works without Alt.
    std::vector<Case> const cases = {
        {MB_OK, {VK_RETURN}, IDOK},
        {MB_OK, {VK_ESCAPE}, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, {VK_ESCAPE}, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {VK_ESCAPE, 'N'}, IDNO}, // Esc does nothing without Cancel
        {MB_YESNO, {'Y'}, IDYES},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, {VK_TAB, VK_RETURN}, IDNO},
        {MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
    };
    for (Case const& c : cases) {
        // The keys go in before the call because MessageBox does not return until its loop has met
        // an answer.
        for (UINT k : c.keys)
            host.key(k);
        EXPECT_EQ(MessageBox(owner, "Save changes?", "Velmora", c.style), c.result) << "style " << c.style;
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(GetActiveWindow(), owner);
    }
}

TEST_F(MessageBoxTest, ClicksModesWrappingAndTheLookOfEachIcon)
{
    // Foreign application's window: left alone by a task-modal box, disabled by a
    // system-modal one.
    HINSTANCE foreign = GetModuleHandle("msgbox-foreign");
    if (!foreign)
        foreign = platform::RegisterModule("msgbox-foreign", "/opt/other/app", {});
    WNDCLASS wc;
    wc.lpfnWndProc = wmtest::CALLBACK_LOGGER;
    // The module handle on the class is what sets this window apart from the owner's program; the
    // task-modal rows depend on that difference.
    wc.hInstance = foreign;
    wc.lpszClassName = "OtherFrame";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND const other = CreateWindow("OtherFrame", "Other", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 600, 400, 150,
                                    100, 0, 0, foreign, nullptr);
    HWND const second = top("Second", 500, 10, 100, 80);
    ShowWindow(second, SW_SHOWNA);
    // Puts the owner back in front after the other windows were created, so each box opens over an
    // active owner.
    SetActiveWindow(owner);
    host.pump();

    std::string const long_text =
        "The file is too large to be opened with the memory that is free. Close other programs and try again, or "
        "choose a smaller part of the sound before you paste it.\n\rPlease wait.";
    struct Look {
        UINT style;
        char const* file;
    };
    std::vector<Look> const looks = {{MB_ICONSTOP | MB_SYSTEMMODAL, "msgbox_stop.png"},
                                     {MB_ICONEXCLAMATION | MB_YESNOCANCEL | MB_TASKMODAL, "msgbox_exclamation.png"},
                                     {MB_ICONQUESTION | MB_YESNO | MB_TASKMODAL, "msgbox_question.png"},
                                     {MB_ICONASTERISK | MB_OKCANCEL, "msgbox_asterisk.png"}};
    for (Look const& look : looks) {
        bool const system = (look.style & MB_SYSTEMMODAL) != 0;
        bool const task = (look.style & MB_TASKMODAL) != 0;
        // The callback has to be scheduled before MessageBox blocks. It may capture the loop's
        // locals by reference because it runs during the MessageBox call of the same round.
        script({[&] {
            HWND const box = platform::dialog::ActiveModalDialog();
            ASSERT_NE(box, 0);
            EXPECT_TRUE(host.snapshot_window(box, snapshot_path(look.file).c_str()));
            EXPECT_FALSE(IsWindowEnabled(owner));
            // The stop row disables both other windows, the two task-modal rows disable second but
            // not other, and the asterisk row disables the owner alone.
            EXPECT_EQ(!IsWindowEnabled(second), system || task);
            EXPECT_EQ(!IsWindowEnabled(other), system);
            // The text wraps to several lines, and "\n\r" is one break.
            HWND label = 0;
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char cls[16];
                GetClassName(c, cls, sizeof cls);
                char text[400];
                GetWindowText(c, text, sizeof text);
                // The length test passes over a static with little or no text, such as one that
                // holds the icon, and leaves the message label.
                if (std::strcmp(cls, "static") == 0 && std::strlen(text) > 10)
                    label = c;
            }
            ASSERT_NE(label, 0);
            char text[400];
            GetWindowText(label, text, sizeof text);
            EXPECT_EQ(std::strchr(text, '\r'), nullptr);
            RECT r{};
            GetClientRect(label, &r);
            EXPECT_GT(r.bottom, 3 * 13);
            // Answer with a click on the last button.
            HWND last = 0;
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (SendMessage(c, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                    last = c;
            host.click(center_of(last));
        }});
        // The mask strips the icon and modality bits. The stop row has no type bits left, which
        // equals MB_OK; the two styles that fall through both end in a Cancel button.
        int const expected = (look.style & MB_TYPEMASK) == MB_OK       ? IDOK
                             : (look.style & MB_TYPEMASK) == MB_YESNO  ? IDNO
                                                                         : IDCANCEL;
        EXPECT_EQ(MessageBox(owner, long_text.c_str(), "Velmora", look.style), expected);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_TRUE(IsWindowEnabled(second));
        EXPECT_TRUE(IsWindowEnabled(other));
    }
}

} // namespace
