// The Open and Save As dialog windows: the standard layout (or the program's own
// template holding the standard control ids), the file, directory, type and drive lists,
// the hook that sees every message first, and OK going through the typed-name rules.
#include "platform/commdlg.h"

#include "platform/dialog.h"
#include "platform/resource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace platform::commdlg;

// Set back to zero when run_file_dialog starts, then set again when a dialog is refused, cannot
// open or runs out of buffer, so zero after a FALSE result means the user cancelled.
DWORD g_last_error = 0;
// Where the last dialog ended, for the next one that names no directory (a dialog
// records it instead of changing the process's working directory).
std::string g_last_directory;

// Given to the "Directories" label, which the dialog code does not look up or change.
constexpr WORD kNoId = 0xFFFF;

// State of one running dialog. It lives on the stack of run_file_dialog, and both the window table
// and g_opening hold plain pointers to it, so it must outlast the modal loop and be out of the
// table before that function returns.
struct FileDialog {
    OPENFILENAME* record = nullptr;
    bool save = false;
    std::string directory;
    std::vector<FilterEntry> filters;
    // Kept non-empty from initialize on, with "*.*" as the fallback, because ListDirectory lists
    // no files when it is given no patterns.
    std::vector<std::string> patterns;
    bool opened = false; // WM_INITDIALOG came
    // on_command compares this with the count taken before the hook ran, to tell whether the hook
    // wrote to the name box.
    unsigned name_changes = 0; // EN_CHANGE notifications of the name box
    bool failed = false; // the chosen path did not fit the caller's buffer
};

std::map<HWND, FileDialog*>& dialogs()
{
    static std::map<HWND, FileDialog*> table;
    return table;
}
// The dialog being made: messages that come before WM_INITDIALOG find it here.
FileDialog* g_opening = nullptr;

// Falls back to g_opening for a window not yet in the table, since WM_INITDIALOG is what registers
// it and the hook is also owed the messages that come earlier. The result is null when neither
// knows the window.
FileDialog* state_of(HWND dialog)
{
    auto it = dialogs().find(dialog);
    return it != dialogs().end() ? it->second : g_opening;
}

// Adds the child and visible styles itself, so callers pass just what is particular to the
// control. Positions and sizes are dialog units, not pixels.
platform::res::DialogControl control(const char* cls, int id, const char* text, int x, int y, int cx, int cy,
                                     DWORD style)
{
    platform::res::DialogControl c;
    c.class_name = cls;
    c.id = static_cast<WORD>(id);
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = WS_CHILD | WS_VISIBLE | style;
    return c;
}

// The standard layout, in the dialog units of 8-point "Helv".
platform::res::DialogTemplate standard_template(bool save)
{
    platform::res::DialogTemplate t;
    t.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.x = 16;
    t.y = 16;
    t.cx = 264;
    t.cy = 134;
    t.caption = save ? "Save As" : "Open";
    t.font_points = 8;
    t.font_face = "Helv";
    // LBS_NOTIFY makes the lists send LBN_SELCHANGE and LBN_DBLCLK; without it on_command would
    // not hear of selections or double clicks.
    DWORD const list = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;
    DWORD const drop = WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
    // The order is the tab order, and a label's mnemonic moves to the control that follows it, so
    // each label has to stay directly before its box. The directory line has SS_NOPREFIX so that a
    // name such as "R&D" shows its ampersand.
    t.controls = {
        control("static", stc3, "File &Name:", 6, 6, 90, 9, SS_LEFT),
        control("edit", edt1, "", 6, 16, 90, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
        control("listbox", lst1, "", 6, 32, 90, 68, list),
        control("static", kNoId, "&Directories:", 110, 6, 92, 9, SS_LEFT),
        control("static", stc1, "", 110, 18, 92, 9, SS_LEFT | SS_NOPREFIX),
        control("listbox", lst2, "", 110, 32, 92, 68, list),
        control("static", stc2, "List Files of &Type:", 6, 104, 90, 9, SS_LEFT),
        control("combobox", cmb1, "", 6, 114, 90, 36, drop),
        control("static", stc4, "Dri&ves:", 110, 104, 92, 9, SS_LEFT),
        control("combobox", cmb2, "", 110, 114, 92, 36, drop),
        control("button", IDOK, "OK", 208, 6, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
        control("button", IDCANCEL, "Cancel", 208, 24, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        control("button", pshHelp, "&Help", 208, 46, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        control("button", chx1, "&Read Only", 208, 68, 50, 12, WS_TABSTOP | BS_AUTOCHECKBOX),
    };
    return t;
}

std::string item_text(HWND dialog, int id)
{
    // A program's own template may leave a control out; that reads as empty text.
    HWND const item = GetDlgItem(dialog, id);
    if (!item)
        return {};
    // One extra byte holds the terminator, and the string is then cut to the length really copied.
    std::string text(static_cast<std::size_t>(std::max(0, GetWindowTextLength(item))) + 1, '\0');
    int const length = GetWindowText(item, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return text;
}

std::string list_text(HWND dialog, int id, UINT length_message, UINT text_message, LRESULT index)
{
    // A list with no selection reports a negative index, so "nothing selected" comes back as an
    // empty string, which callers test for.
    if (index < 0)
        return {};
    LRESULT const length = SendDlgItemMessage(dialog, id, length_message, static_cast<WPARAM>(index), 0);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessage(dialog, id, text_message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string selected_file(HWND dialog)
{
    return list_text(dialog, lst1, LB_GETTEXTLEN, LB_GETTEXT, SendDlgItemMessage(dialog, lst1, LB_GETCURSEL, 0, 0));
}

std::string selected_directory(HWND dialog)
{
    return list_text(dialog, lst2, LB_GETTEXTLEN, LB_GETTEXT, SendDlgItemMessage(dialog, lst2, LB_GETCURSEL, 0, 0));
}

std::string joined(std::vector<std::string> const& patterns)
{
    // Gives the form that SplitPatterns takes apart again: {"*.c", "*.h"} becomes "*.c;*.h". OK
    // pressed on that text therefore refilters with the same patterns.
    std::string text;
    for (auto const& p : patterns)
        text += (text.empty() ? "" : ";") + p;
    return text;
}

bool is_directory(std::string const& path)
{
    // The error_code overload reports failure by value instead of throwing, so a path that cannot
    // be examined counts as no directory.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string working_directory()
{
    std::error_code ec;
    std::string const cwd = fs::current_path(ec).string();
    // A working directory that has been removed or cannot be read gives the root, so the dialog
    // still has a place to start.
    return ec || cwd.empty() ? "/" : cwd;
}

void fill_lists(HWND dialog, FileDialog& s)
{
    // Brings both lists, the directory line and the drive box in step with s.directory and
    // s.patterns. The name box is left alone, because callers differ in what it should show
    // afterwards.
    Listing const listing = ListDirectory(s.directory, s.patterns);
    SendDlgItemMessage(dialog, lst1, LB_RESETCONTENT, 0, 0);
    for (auto const& name : listing.files)
        SendDlgItemMessage(dialog, lst1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendDlgItemMessage(dialog, lst2, LB_RESETCONTENT, 0, 0);
    for (auto const& name : listing.directories)
        SendDlgItemMessage(dialog, lst2, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SetDlgItemText(dialog, stc1, s.directory.c_str());
    // The index is a position in Drives(), so the drive box must have been filled in that same
    // order before this runs.
    SendDlgItemMessage(dialog, cmb2, CB_SETCURSEL, static_cast<WPARAM>(DriveOf(s.directory)), 0);
}

void focus_name(HWND dialog)
{
    if (HWND const name = GetDlgItem(dialog, edt1)) {
        SetFocus(name);
        // The low word is the start and the high word the end of the selection; 0 to 0xFFFF covers
        // the whole text, so the next key typed replaces it.
        SendMessage(name, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    }
}

// Enters `directory`; the name box then shows the patterns in force.
void enter_directory(HWND dialog, FileDialog& s, std::string const& directory)
{
    // Checked before the state changes: after a refusal the directory, the lists and the name box
    // are as they were.
    if (!is_directory(directory)) {
        std::string const text = directory + "\nPath does not exist.\nCheck the path and try again.";
        MessageBox(dialog, text.c_str(), s.save ? "Save As" : "Open", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    s.directory = directory;
    fill_lists(dialog, s);
    SetDlgItemText(dialog, edt1, joined(s.patterns).c_str());
}

std::string child_directory(std::string const& directory, std::string const& name)
{
    // From "/home/a", ".." gives "/home" and "src" gives "/home/a/src". Normalizing also resolves
    // a relative path with several parts, so "../b" gives "/home/b".
    fs::path const path = name == ".." ? fs::path(directory).parent_path() : fs::path(directory) / name;
    std::string text = path.lexically_normal().string();
    // Normalizing "/home/a/." leaves a slash at the end; it is dropped here, but a lone "/" stays.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.empty() ? "/" : text;
}

void initialize(HWND dialog, FileDialog& s)
{
    OPENFILENAME& r = *s.record;
    if (r.lpstrTitle)
        SetWindowText(dialog, r.lpstrTitle);

    s.filters = ParseFilter(r.lpstrFilter);
    for (auto const& f : s.filters)
        SendDlgItemMessage(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    // nFilterIndex counts from 1, so 2 picks s.filters[1]. Zero and numbers past the end pick the
    // first filter.
    std::size_t index = r.nFilterIndex == 0 ? 0 : r.nFilterIndex - 1;
    if (index >= s.filters.size())
        index = 0;
    if (!s.filters.empty()) {
        SendDlgItemMessage(dialog, cmb1, CB_SETCURSEL, index, 0);
        s.patterns = s.filters[index].patterns;
    }
    if (s.patterns.empty())
        s.patterns = {"*.*"};

    // Must come before fill_lists, which selects the current drive in this box.
    for (auto const& drive : Drives())
        SendDlgItemMessage(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.c_str()));

    // The caller's directory wins, then the place the last dialog ended, then the process's
    // working directory. One that does not exist is passed over without a message.
    if (r.lpstrInitialDir && is_directory(r.lpstrInitialDir))
        s.directory = r.lpstrInitialDir;
    else if (is_directory(g_last_directory))
        s.directory = g_last_directory;
    else
        s.directory = working_directory();

    // The starting name may carry a directory and may be a pattern.
    std::string name(r.lpstrFile, strnlen(r.lpstrFile, r.nMaxFile));
    if (auto const slash = name.find_last_of('/'); slash != std::string::npos) {
        std::string const directory = slash == 0 ? "/" : name.substr(0, slash);
        std::string const full = directory.front() == '/' ? directory : child_directory(s.directory, directory);
        if (is_directory(full))
            s.directory = full;
        name = name.substr(slash + 1);
    }
    // A starting pattern replaces those of the selected filter, though the type box goes on
    // showing that filter.
    if (HasWildcard(name))
        if (auto patterns = SplitPatterns(name); !patterns.empty())
            s.patterns = std::move(patterns);
    fill_lists(dialog, s);
    SetDlgItemText(dialog, edt1, name.empty() ? "" : name.c_str());

    CheckDlgButton(dialog, chx1, (r.Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    // The box is hidden, not removed, so accept still reads its check mark and hands OFN_READONLY
    // back as it came unless something changes the box.
    if (r.Flags & OFN_HIDEREADONLY)
        if (HWND const box = GetDlgItem(dialog, chx1))
            ShowWindow(box, SW_HIDE);
    if (!(r.Flags & OFN_SHOWHELP))
        if (HWND const help = GetDlgItem(dialog, pshHelp))
            ShowWindow(help, SW_HIDE);
}

// Puts the chosen path and where its parts start into the record and ends the dialog.
void accept(HWND dialog, FileDialog& s, std::string const& path)
{
    OPENFILENAME& r = *s.record;
    // Asked before anything is written to the record: answering No keeps the dialog open with the
    // record untouched.
    if (s.save && (r.Flags & OFN_OVERWRITEPROMPT)) {
        std::error_code ec;
        if (fs::exists(path, ec)) {
            std::string const question = path + " already exists.\nDo you want to replace it?";
            if (MessageBox(dialog, question.c_str(), "Save As", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
                focus_name(dialog);
                return;
            }
        }
    }
    // The path needs one byte more than its length, for the terminator.
    if (path.size() + 1 > r.nMaxFile) {
        // The caller learns the size it needs in the first two bytes, as a small buffer allows.
        if (r.nMaxFile >= 2) {
            // Low byte first, capped at 0xFFFF. A path of 299 characters needs 300 bytes, 0x012C,
            // stored as 0x2C then 0x01. With a one-byte buffer nothing is written.
            std::size_t const needed = std::min<std::size_t>(path.size() + 1, 0xFFFF);
            r.lpstrFile[0] = static_cast<char>(needed & 0xFF);
            r.lpstrFile[1] = static_cast<char>(needed >> 8);
        }
        // Ending with FALSE looks like a cancel; this flag is what lets run_file_dialog report
        // FNERR_BUFFERTOOSMALL instead.
        s.failed = true;
        EndDialog(dialog, FALSE);
        return;
    }
    std::memcpy(r.lpstrFile, path.c_str(), path.size() + 1);
    auto const slash = path.find_last_of('/');
    std::size_t const name_at = slash == std::string::npos ? 0 : slash + 1;
    // Both offsets count from the start of the path. For "/home/a/report.txt" the name starts at 8
    // and the extension, past its dot, at 15.
    r.nFileOffset = static_cast<UINT>(name_at);
    auto const dot = path.find_last_of('.');
    // A dot in a directory name or at the very start of the file name does not begin an extension;
    // the offset is then 0.
    r.nFileExtension = dot != std::string::npos && dot > name_at ? static_cast<UINT>(dot + 1) : 0;
    if (r.lpstrFileTitle && r.nMaxFileTitle > 0) {
        std::string const title = path.substr(name_at);
        // A title too long for its buffer is cut and still terminated: with 8 bytes "report.txt"
        // becomes "report.".
        std::size_t const n = std::min<std::size_t>(title.size(), r.nMaxFileTitle - 1);
        std::memcpy(r.lpstrFileTitle, title.data(), n);
        r.lpstrFileTitle[n] = 0;
    }
    if (IsDlgButtonChecked(dialog, chx1) == BST_CHECKED)
        r.Flags |= OFN_READONLY;
    else
        r.Flags &= ~OFN_READONLY;
    LRESULT const type = SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0);
    // Back to counting from 1, as initialize reads it. With no type selected the caller's number
    // stays.
    if (type >= 0)
        r.nFilterIndex = static_cast<DWORD>(type + 1);
    if (!(r.Flags & OFN_NOCHANGEDIR))
        g_last_directory = fs::path(path).parent_path().string();
    EndDialog(dialog, TRUE);
}

void on_ok(HWND dialog, FileDialog& s)
{
    HWND const focus = GetFocus();
    // Enter can press OK while the focus is still in the directory list; it then opens the
    // selected directory. With nothing selected there, the typed name decides.
    if (focus && focus == GetDlgItem(dialog, lst2)) {
        if (std::string const name = selected_directory(dialog); !name.empty()) {
            enter_directory(dialog, s, child_directory(s.directory, name));
            return;
        }
    }
    std::string const typed = item_text(dialog, edt1);
    TypedOutcome const outcome = InterpretTypedName(s.directory, typed, s.record->lpstrDefExt, s.record->Flags);
    switch (outcome.kind) {
    case TypedOutcome::Kind::Nothing:
        focus_name(dialog);
        return;
    case TypedOutcome::Kind::Refilter:
        // No check here, unlike enter_directory: InterpretTypedName has already found that this
        // directory exists.
        s.directory = outcome.directory;
        s.patterns = outcome.patterns;
        fill_lists(dialog, s);
        SetDlgItemText(dialog, edt1, joined(s.patterns).c_str());
        focus_name(dialog);
        return;
    case TypedOutcome::Kind::Navigate:
        enter_directory(dialog, s, outcome.directory);
        focus_name(dialog);
        return;
    case TypedOutcome::Kind::Accept:
        accept(dialog, s, outcome.path);
        return;
    case TypedOutcome::Kind::Error:
        MessageBox(dialog, outcome.message.c_str(), s.save ? "Save As" : "Open", MB_OK | MB_ICONEXCLAMATION);
        focus_name(dialog);
        return;
    }
}

// Carries out the dialog's own response once the hook has let the command through.
// name_changes_before_hook is the count from before the hook saw this command.
void on_command(HWND dialog, FileDialog& s, WPARAM id, WORD code, unsigned name_changes_before_hook)
{
    switch (id) {
    case IDOK:
        on_ok(dialog, s);
        return;
    case IDCANCEL:
        EndDialog(dialog, FALSE);
        return;
    case lst1:
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            // The selection is copied to the name box because on_ok reads the file name from
            // there, so this has to come before the OK sent below.
            if (std::string const name = selected_file(dialog); !name.empty())
                SetDlgItemText(dialog, edt1, name.c_str());
            if (code == LBN_DBLCLK)
                SendMessage(dialog, WM_COMMAND, IDOK, MAKELONG(GetDlgItem(dialog, IDOK), BN_CLICKED));
        }
        return;
    case lst2:
        if (code == LBN_DBLCLK)
            if (std::string const name = selected_directory(dialog); !name.empty())
                enter_directory(dialog, s, child_directory(s.directory, name));
        return;
    case cmb1: {
        if (code != CBN_SELCHANGE)
            return;
        LRESULT const index = SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0);
        // A program can put entries of its own in the type box; an index with no matching filter
        // changes nothing.
        if (index < 0 || static_cast<std::size_t>(index) >= s.filters.size())
            return;
        s.patterns = s.filters[static_cast<std::size_t>(index)].patterns;
        if (s.patterns.empty())
            s.patterns = {"*.*"};
        fill_lists(dialog, s);
        // A pattern in the name box follows the type, unless the hook has just put a
        // text of its own there.
        std::string const now = item_text(dialog, edt1);
        // A hook that sets the name box causes EN_CHANGE, which re-enters the dialog procedure and
        // raises the count, so differing counts mean its text must stay. A plain file name typed
        // by the user stays as well.
        if (s.name_changes == name_changes_before_hook && (now.empty() || HasWildcard(now)))
            SetDlgItemText(dialog, edt1, joined(s.patterns).c_str());
        return;
    }
    case cmb2: {
        if (code != CBN_SELCHANGE)
            return;
        LRESULT const index = SendDlgItemMessage(dialog, cmb2, CB_GETCURSEL, 0, 0);
        // Built afresh, so the index is checked against this list and not the one the box was
        // filled from.
        auto const drives = Drives();
        if (index >= 0 && static_cast<std::size_t>(index) < drives.size())
            enter_directory(dialog, s, drives[static_cast<std::size_t>(index)]);
        return;
    }
    default:
        return;
    }
}

BOOL FILE_DIALOG_PROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<FileDialog*>(lParam);
        // Registered before initialize, whose calls send messages back to this window and need its
        // state found.
        dialogs()[dialog] = s;
        s->opened = true;
        initialize(dialog, *s);
        OPENFILENAME& r = *s->record;
        // The hook sees the opening once the lists are filled, with the record; when it
        // returns FALSE it has set the focus itself.
        bool default_focus = true;
        if ((r.Flags & OFN_ENABLEHOOK) && r.lpfnHook)
            default_focus = r.lpfnHook(dialog, message, wParam, reinterpret_cast<LPARAM>(&r)) != 0;
        // The hook may have closed the window while handling the opening.
        if (default_focus && IsWindow(dialog))
            focus_name(dialog);
        // FALSE tells the dialog manager not to set the focus itself, which would undo the choice
        // made above.
        return FALSE;
    }
    FileDialog* s = state_of(dialog);
    if (!s)
        return FALSE;
    // Handled ahead of the hook, which does not get this message. The entry has to go because the
    // state it points to ends with run_file_dialog and the handle may be used again.
    if (message == WM_NCDESTROY) {
        dialogs().erase(dialog);
        return FALSE;
    }
    unsigned const name_changes_before_hook = s->name_changes;
    if (message == WM_COMMAND && wParam == edt1 && HIWORD(lParam) == EN_CHANGE)
        ++s->name_changes;
    OPENFILENAME& r = *s->record;
    // A non-zero answer from the hook means it dealt with the message, and the dialog's own
    // handling is skipped.
    if ((r.Flags & OFN_ENABLEHOOK) && r.lpfnHook && r.lpfnHook(dialog, message, wParam, lParam))
        return TRUE;
    if (message != WM_COMMAND)
        return FALSE;
    on_command(dialog, *s, wParam, HIWORD(lParam), name_changes_before_hook);
    return TRUE;
}

BOOL run_file_dialog(OPENFILENAME* record, bool save)
{
    g_last_error = 0;
    // The size is checked before other fields are read, since a record of another size may lay
    // them out differently. A null record gets the same error.
    if (!record || record->lStructSize != sizeof(OPENFILENAME)) {
        g_last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!record->lpstrFile || record->nMaxFile == 0) {
        g_last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if ((record->Flags & OFN_ENABLEHOOK) && !record->lpfnHook) {
        g_last_error = CDERR_NOHOOK;
        return FALSE;
    }
    platform::res::DialogTemplate const built_in = standard_template(save);
    platform::res::DialogTemplate const* layout = &built_in;
    if (record->Flags & OFN_ENABLETEMPLATE) {
        if (!record->lpTemplateName) {
            g_last_error = CDERR_NOTEMPLATE;
            return FALSE;
        }
        layout = platform::res::FindDialog(record->hInstance, record->lpTemplateName);
        if (!layout) {
            g_last_error = CDERR_FINDRESFAILURE;
            return FALSE;
        }
    }
    FileDialog state;
    state.record = record;
    state.save = save;
    // Saved and put back so that a file dialog opened from inside another one's hook does not lose
    // the outer state.
    FileDialog* const outer = g_opening;
    g_opening = &state;
    int const result = DialogBoxIndirectParam(record->hInstance, *layout, record->hwndOwner, FILE_DIALOG_PROC,
                                              reinterpret_cast<LPARAM>(&state));
    g_opening = outer;
    if (result < 0) {
        // A dialog that opened and then took the quit message was cancelled.
        if (!state.opened)
            g_last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Tested apart from the result, which is FALSE here just as for a cancel.
    if (state.failed) {
        g_last_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    return result == TRUE ? TRUE : FALSE;
}

} // namespace

BOOL GetOpenFileName(OPENFILENAME* record) { return run_file_dialog(record, false); }

BOOL GetSaveFileName(OPENFILENAME* record) { return run_file_dialog(record, true); }

// Reading does not clear the value; it stays until the next Open or Save As dialog starts.
DWORD CommDlgExtendedError() { return g_last_error; }
