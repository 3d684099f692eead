// The Open and Save As dialogs driven as a user would: typed patterns, the type list,
// the directory list, the read-only box, a hook and a template of the program's own.
#include "platform/commdlg.h"
#include "platform/dialog.h"
#include "platform/resource.h"
#include "wm_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A template of the program's own: the standard ids in a layout of its own, and one
// button (500) whose click the hook answers.
constexpr char kTemplates[] = R"(
DIALOG CustomSave 20 20 270 140
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Custom Save"
FONT 8 "Helv"
CONTROL "static" 1090 "&Name:" 6 6 90 9 WS_CHILD | WS_VISIBLE
CONTROL "edit" 1152 "" 6 16 90 12 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
CONTROL "listbox" 1120 "" 6 32 90 60 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY
CONTROL "static" 1088 "" 110 18 92 9 WS_CHILD | WS_VISIBLE | SS_NOPREFIX
CONTROL "listbox" 1121 "" 110 32 92 60 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY
CONTROL "static" 1089 "List Files of &Type:" 6 100 90 9 WS_CHILD | WS_VISIBLE
CONTROL "combobox" 1136 "" 6 110 90 36 WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST
CONTROL "static" 1091 "Dri&ves:" 110 100 92 9 WS_CHILD | WS_VISIBLE
CONTROL "combobox" 1137 "" 110 110 92 36 WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST
CONTROL "button" 1 "OK" 210 6 50 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
CONTROL "button" 2 "Cancel" 210 24 50 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP
CONTROL "button" 1038 "&Help" 210 46 50 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP
CONTROL "button" 1040 "&Read Only" 210 68 50 12 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX
CONTROL "button" 500 "&Audio" 210 90 50 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP
END
)";

// Pairs of label and pattern, each ended by a NUL; the literal's own terminator adds the second
// NUL that closes the list. nFilterIndex counts these pairs from 1, so 3 means "Both".
constexpr char kFilter[] = "Sounds (*.wav)\0*.wav\0Sounds (*.aud)\0*.aud\0Both\0*.wav; *.aud\0";

// Gives a test a temporary directory tree, an owner window and a record already filled in. A test
// adjusts the record, queues its steps with script() and then calls the dialog function, which
// blocks while its own message loop runs those steps.
class FileDialogTest : public wmtest::WmTest {
protected:
    void SetUp() override
    {
        WmTest::SetUp();
        // A module registered by an earlier test in the same process is found again here, so the
        // registration below happens once.
        module = GetModuleHandle("filedialog-test");
        if (!module) {
            platform::ResourceFile const resources{"dialogs.txt", kTemplates};
            module = platform::RegisterModule("filedialog-test", "/opt/velmora/filedialog-test", {&resources, 1});
        }
        ASSERT_NE(module, 0);
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a literal.
        char pattern[] = "/tmp/velmora-filedialog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // One file for each sound type, one that matches neither, and one a level down. The parent
        // of "sub/d.wav" is what creates "sub"; for the others it is the directory that already
        // exists.
        for (const char* name : {"a.wav", "b.aud", "notes.txt", "sub/d.wav"}) {
            fs::create_directories((dir / name).parent_path());
            std::ofstream(dir / name) << "x";
        }
        // Should not show up in the directory list: the first test expects exactly ".." and "sub".
        fs::create_directories(dir / ".hidden");
        owner = top("Owner", 0, 0, 600, 400);
        // All zeros is an empty starting name. The record keeps a raw pointer into this buffer, so
        // the vector must not be resized while the record is in use.
        file.assign(256, '\0');
        record.hwndOwner = owner;
        record.hInstance = module;
        record.lpstrFilter = kFilter;
        record.nFilterIndex = 1;
        record.lpstrFile = file.data();
        record.nMaxFile = static_cast<DWORD>(file.size());
        // Points into `initial` as it is now. Assigning a path to the string can move its buffer,
        // so a test that does so must set this pointer again.
        record.lpstrInitialDir = initial.c_str();
    }
    void TearDown() override
    {
        WmTest::TearDown();
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the steps one after another while the dialog's loop runs, then a last one that
    // cancels whatever is still open, so that a failed step cannot hang the test.
    void script(std::vector<std::function<void()>> steps)
    {
        // Marks the closing step with the script it belongs to. A dialog may end before that step
        // is due: a one-step script closes at 80 ms, yet its dialog can be gone at 40 ms and a
        // second one open. The stale step then sees a newer generation and leaves that dialog
        // alone.
        int const generation = ++m_generation;
        steps.push_back([this, generation] {
            if (generation != m_generation)
                return;
            for (HWND open = platform::dialog::ActiveModalDialog(); open;
                 open = platform::dialog::ActiveModalDialog()) {
                ADD_FAILURE() << "a dialog was still open";
                PostMessage(open, WM_COMMAND, IDCANCEL, 0);
                break;
            }
        });
        // Times are counted from one reading of the clock, so steps keep their order: the first is
        // due after 40 ms, the second after 80 ms, the closing one last. Nothing runs here;
        // script() must be called before the dialog function.
        DWORD const start = GetTickCount();
        for (std::size_t i = 0; i < steps.size(); ++i)
            platform::host::ScheduleCallback(start + static_cast<DWORD>(40 * (i + 1)), steps[i]);
    }

    // Ask again in each step instead of keeping the handle: while a message box runs over the file
    // dialog, the box is the one returned.
    static HWND dialog() { return platform::dialog::ActiveModalDialog(); }

    // Entries come back in list order. A negative count, such as LB_ERR, skips the loop and gives
    // an empty vector. LB_GETTEXT takes no buffer size, so entries must be shorter than 256
    // characters.
    static std::vector<std::string> items(HWND dlg, int id)
    {
        std::vector<std::string> out;
        LRESULT const n = SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[256] = {};
            SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static std::string text(HWND dlg, int id)
    {
        char buffer[512] = {};
        GetDlgItemText(dlg, id, buffer, sizeof buffer);
        return buffer;
    }
    // IsWindowVisible also looks at the parents, so this is true only while the dialog itself is
    // shown.
    static bool visible(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)) != FALSE; }

    // A click (or double click) on entry `index` of a list box.
    void click_item(HWND dlg, int id, int index, bool twice = false)
    {
        HWND const list = GetDlgItem(dlg, id);
        RECT r{};
        // The rectangle is in the list's client coordinates, and its middle is mapped to the point
        // the host clicks. The entry must be scrolled into view, or the point falls outside the
        // list.
        SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT const p = platform::host::HeadlessHost::at(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (twice)
            host.double_click(p);
        else
            host.click(p);
    }
    // Takes an upper-case letter, because the virtual-key codes of letters are their upper-case
    // characters; a lower-case 'a' would be the code of VK_NUMPAD1.
    void alt(char letter)
    {
        host.key_down(VK_MENU);
        host.key(static_cast<UINT>(letter));
        host.key_up(VK_MENU);
    }

    // Where snapshots go for a look: $VELMORA_SNAPSHOT_DIR or the test's temporary directory.
    static std::string snapshot_path(char const* name)
    {
        char const* where = std::getenv("VELMORA_SNAPSHOT_DIR");
        // An empty variable counts as unset. TempDir() already ends in a separator, so the slash
        // is added to the variable's value alone.
        return (where && *where ? std::string(where) + "/" : ::testing::TempDir()) + name;
    }

    int m_generation = 0;
    HINSTANCE module = 0;
    fs::path dir;
    std::string initial = "";
    HWND owner = 0;
    std::vector<char> file;
    OPENFILENAME record{};
};

// One dialog session carried through five steps; what a step does is checked at the start of the
// next, after the dialog has handled the input.
TEST_F(FileDialogTest, RefiltersNavigatesAndReturnsThePathWithTheReadOnlyState)
{
    initial = dir.string();
    record.lpstrInitialDir = initial.c_str();
    record.Flags = OFN_FILEMUSTEXIST;
    script({
        [&] {
            HWND const d = dialog();
            // A failed ASSERT leaves just this lambda. The later steps still run, and the closing
            // one cancels the dialog.
            ASSERT_NE(d, 0);
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"a.wav"}));
            EXPECT_EQ(items(d, lst2), (std::vector<std::string>{"..", "sub"}));
            EXPECT_EQ(text(d, stc1), dir.string());
            EXPECT_TRUE(visible(d, chx1));
            EXPECT_FALSE(visible(d, pshHelp));
            host.snapshot_window(d, snapshot_path("filedialog_open.png").c_str());
            // Goes to whichever control has the focus, so it relies on the name box having it at
            // the start. Enter on a pattern refilters the list and does not close the dialog.
            host.type("*.aud\r");
        },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"b.aud"}));
            EXPECT_EQ(text(d, edt1), "*.aud");
            alt('T');
            // The record opened on type 1, so two presses of Down reach type 3.
            host.key(VK_DOWN);
            host.key(VK_DOWN);
        },
        [&] {
            HWND const d = dialog();
            // A pattern list of the third type; the name box follows the type.
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"a.wav", "b.aud"}));
            // kFilter has a blank after the semicolon; the name box shows the patterns without it.
            EXPECT_EQ(text(d, edt1), "*.wav;*.aud");
            // Entry 0 is "..", entry 1 is "sub"; the double click enters it.
            click_item(d, lst2, 1, true);
        },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(text(d, stc1), (dir / "sub").string());
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"d.wav"}));
            // A single click only copies the name into the name box; the next step checks it
            // there.
            click_item(d, lst1, 0);
        },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(text(d, edt1), "d.wav");
            alt('R');
            host.key(VK_RETURN);
        },
    });
    // Blocks until the last step's Enter, so the checks below see the finished record.
    ASSERT_TRUE(GetOpenFileName(&record));
    std::string const path = (dir / "sub" / "d.wav").string();
    EXPECT_EQ(std::string(file.data()), path);
    // The path ends in "d.wav": the name starts 5 characters before the end, the extension 3
    // before it, past the dot.
    EXPECT_EQ(record.nFileOffset, path.size() - 5);
    EXPECT_EQ(record.nFileExtension, path.size() - 3);
    // Flags held OFN_FILEMUSTEXIST alone on entry, so this bit comes from the tick made with
    // Alt+R.
    EXPECT_TRUE(record.Flags & OFN_READONLY);
    EXPECT_EQ(record.nFilterIndex, 3u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, TypedNamesEnterDirectoriesAndAMissingFileIsRefused)
{
    initial = dir.string();
    record.lpstrInitialDir = initial.c_str();
    // OFN_READONLY ticks the box and OFN_HIDEREADONLY hides it, so the user cannot change the
    // state that is handed back.
    record.Flags = OFN_FILEMUSTEXIST | OFN_READONLY | OFN_HIDEREADONLY;
    bool message_shown = false;
    script({
        [&] {
            EXPECT_FALSE(visible(dialog(), chx1));
            // A name that turns out to be a directory is entered, and the name box goes back to
            // the type's pattern.
            host.type("sub\r");
        },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(text(d, stc1), (dir / "sub").string());
            EXPECT_EQ(text(d, edt1), "*.wav");
            host.type("missing.wav\r");
        },
        [&] {
            // The message box runs over the dialog; Enter answers it.
            HWND const box = dialog();
            char caption[64] = {};
            GetWindowText(box, caption, sizeof caption);
            message_shown = std::string(caption) == "Open";
            host.key(VK_RETURN);
        },
        [&] {
            HWND const d = dialog();
            ASSERT_NE(d, 0);
            EXPECT_EQ(text(d, stc1), (dir / "sub").string());
            // Resolved against "sub", the directory now shown, and given without an extension so
            // that lpstrDefExt has to supply it. The typed text must replace the refused name, not
            // follow it.
            host.type("../a\r");
        },
    });
    // Setting this after script() is early enough, since the steps wait for the dialog's loop.
    record.lpstrDefExt = "WAV";
    ASSERT_TRUE(GetOpenFileName(&record));
    EXPECT_TRUE(message_shown);
    // The default extension found the file as it is spelt; the hidden box kept its tick.
    EXPECT_EQ(std::string(file.data()), (dir / "a.wav").string());
    EXPECT_TRUE(record.Flags & OFN_READONLY);
}

// What TEST_HOOK sees and does. The hook is a plain function with no pointer to the test, so the
// two share this through g_hook, which the test resets before use.
struct HookLog {
    std::vector<UINT> messages;
    LPARAM init_param = 0;
    // True until the first IDOK has been swallowed; the next one passes through to the dialog.
    bool swallow_ok = true;
};
HookLog g_hook;

// TRUE ends the handling of a message here, FALSE lets the dialog go on with it. The message is
// logged before any branch, so swallowed ones are recorded too.
UINT TEST_HOOK(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_hook.messages.push_back(message);
    if (message == WM_INITDIALOG) {
        g_hook.init_param = lParam;
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    // The control id is in wParam; lParam packs the control's window in its low word and the
    // notification code in its high word.
    if (wParam == 500 && HIWORD(lParam) == BN_CLICKED) {
        HWND const types = GetDlgItem(dialog, cmb1);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the dialog would not notice the new type. The
        // hook sends the notification itself, and that message comes back through this function
        // first, reaching the cmb1 branch below.
        SendMessage(types, CB_SETCURSEL, 1, 0);
        SendMessage(dialog, WM_COMMAND, cmb1, MAKELONG(types, CBN_SELCHANGE));
        return TRUE;
    }
    // Sets the name and then falls through to FALSE, so the dialog still refilters its list.
    if (wParam == static_cast<WPARAM>(cmb1) && HIWORD(lParam) == CBN_SELCHANGE)
        SetDlgItemText(dialog, edt1, "*.aud");
    if (wParam == IDOK && g_hook.swallow_ok) {
        // The first OK is the hook's: the dialog does not see it.
        g_hook.swallow_ok = false;
        return TRUE;
    }
    return FALSE;
}

TEST_F(FileDialogTest, AHookSeesMessagesFirstWithATemplateOfTheProgramsOwn)
{
    g_hook = HookLog{};
    initial = dir.string();
    record.lpstrInitialDir = initial.c_str();
    record.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_SHOWHELP;
    record.lpTemplateName = "CustomSave";
    record.lpfnHook = TEST_HOOK;
    record.lpstrDefExt = "aud";
    // A pattern as the starting name fills the name box and filters the first listing.
    std::strcpy(file.data(), "*.wav");
    script({
        [&] {
            HWND const d = dialog();
            ASSERT_NE(d, 0);
            char caption[64] = {};
            GetWindowText(d, caption, sizeof caption);
            EXPECT_STREQ(caption, "Custom Save");
            EXPECT_TRUE(visible(d, pshHelp));
            EXPECT_EQ(g_hook.init_param, reinterpret_cast<LPARAM>(&record));
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"a.wav"}));
            EXPECT_EQ(GetFocus(), GetDlgItem(d, edt1));
            alt('A');
        },
        [&] {
            // The hook's own notification refiltered the list; its name stayed.
            HWND const d = dialog();
            EXPECT_EQ(items(d, lst1), (std::vector<std::string>{"b.aud"}));
            EXPECT_EQ(text(d, edt1), "*.aud");
            // The mnemonic belongs to the static "&Name:", which takes no focus; it moves on to
            // the edit control that follows in the template.
            alt('N');
            host.type("take\r");
        },
        [&] {
            HWND const d = dialog();
            ASSERT_NE(d, 0) << "the hook's OK closed the dialog";
            EXPECT_EQ(text(d, edt1), "take");
            // The second OK. The hook has cleared swallow_ok, so this one reaches the dialog and
            // closes it.
            host.key(VK_RETURN);
        },
    });
    ASSERT_TRUE(GetSaveFileName(&record));
    // "take" gets lpstrDefExt, and the file need not exist: OFN_PATHMUSTEXIST asks for the
    // directory alone.
    EXPECT_EQ(std::string(file.data()), (dir / "take.aud").string());
    EXPECT_FALSE(record.Flags & OFN_READONLY);
    // The hook selected entry 1 of the combo box, counted from 0; the record counts from 1.
    EXPECT_EQ(record.nFilterIndex, 2u);
    ASSERT_FALSE(g_hook.messages.empty());
    // Messages before the opening reach the hook as well.
    EXPECT_NE(g_hook.messages.front(), static_cast<UINT>(WM_INITDIALOG));
}

TEST_F(FileDialogTest, FailuresAreReportedThroughTheExtendedError)
{
    // Each faulty record starts as a copy of the good one, so a single change explains the error.
    // No steps are scheduled, as these calls are expected to fail before a dialog opens.
    OPENFILENAME bad = record;
    bad.lStructSize = 4;
    EXPECT_FALSE(GetOpenFileName(&bad));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);

    bad = record;
    bad.Flags = OFN_ENABLETEMPLATE;
    bad.lpTemplateName = "NoSuchTemplate";
    EXPECT_FALSE(GetSaveFileName(&bad));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);

    bad = record;
    // The flag asks for a hook while lpfnHook is still null.
    bad.Flags = OFN_ENABLEHOOK;
    EXPECT_FALSE(GetSaveFileName(&bad));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_NOHOOK);

    // A chosen path longer than the buffer: FALSE, and the size needed in its first bytes.
    initial = dir.string();
    char small[8] = {};
    record.lpstrInitialDir = initial.c_str();
    record.lpstrFile = small;
    record.nMaxFile = sizeof small;
    script({[&] { host.type("a.wav\r"); }});
    EXPECT_FALSE(GetOpenFileName(&record));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    std::size_t const needed = (dir / "a.wav").string().size() + 1;
    // The size is stored low byte first. For a path of 36 characters it is 37 with the terminator:
    // small[0] is 37, small[1] is 0. The casts stop bytes from 0x80 up being sign-extended.
    EXPECT_EQ(static_cast<unsigned char>(small[0]) | (static_cast<unsigned char>(small[1]) << 8), needed);

    // Cancel is no failure.
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<DWORD>(file.size());
    script({[&] { host.key(VK_ESCAPE); }});
    EXPECT_FALSE(GetOpenFileName(&record));
    // FALSE alone does not tell a cancel from a failure. The zero does, and it also shows that the
    // earlier FNERR_BUFFERTOOSMALL has been cleared.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

} // namespace
