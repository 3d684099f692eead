// The dialog manager: dialogs from templates, the dialog class and its default
// handling, modal loops, the keyboard interface and the item helpers.
#include "dialog/controls_internal.h"

#include "platform/kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace platform::dialog::detail {

namespace {

// One record per dialog window, added once the window exists and erased on WM_NCDESTROY. Having a
// record is what makes a window a dialog for this code.
struct DialogData {
    DLGPROC proc = nullptr;
    HFONT font = 0;
    bool owns_font = false;
    // Pixel size of the dialog font. A horizontal dialog unit is a quarter of base_x and a
    // vertical one an eighth of base_y; both are measured again when the dialog is made.
    int base_x = 8;
    int base_y = 16;
    int result = 0;
    // Set by EndDialog and polled by run_modal; the window lives on until the loop has noticed it.
    bool ended = false;
    // The control that had the focus when the dialog was last deactivated. It may have been
    // destroyed, hidden or disabled since, so it is checked before use.
    HWND saved_focus = 0;
    WORD default_id = IDOK;
};

// A map keeps its other entries in place when one is added or erased, so a DialogData pointer
// survives nested dialogs. It dies only with its own dialog, which any sent message may destroy.
std::map<HWND, DialogData>& dialogs()
{
    static std::map<HWND, DialogData> table;
    return table;
}

// Dialogs whose modal loop is running, the innermost at the back.
std::vector<HWND>& modal_stack()
{
    static std::vector<HWND> stack;
    return stack;
}

DialogData* data_of(HWND dialog)
{
    auto it = dialogs().find(dialog);
    return it == dialogs().end() ? nullptr : &it->second;
}

// Base units of a font: the average width of the letters and the height.
SIZE base_units(HFONT font)
{
    HDC const dc = CreateCompatibleDC(0);
    HGDIOBJ const old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    static char const letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint(dc, letters, 52, &extent);
    // The font must be out of the DC before the DC goes, so that its owner can delete it later.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Halves the width of a letter pair and rounds up: an extent of 390 gives 390 / 26 = 15, then
    // (15 + 1) / 2 = 8. The minimum of 1 keeps the units from collapsing to zero.
    return SIZE{std::max<int>(1, (extent.cx / 26 + 1) / 2), std::max(1, tm.tmHeight)};
}

// One brush shared by all dialogs, so callers must not delete it. It is made again when the system
// colour changes or when the handle no longer names a brush.
HBRUSH face_brush()
{
    static HBRUSH brush = 0;
    static COLORREF color = 0;
    COLORREF const now = GetSysColor(COLOR_BTNFACE);
    if (!brush || color != now || GetObjectType(brush) != OBJ_BRUSH) {
        if (brush)
            DeleteObject(brush);
        brush = CreateSolidBrush(now);
        color = now;
    }
    return brush;
}

// Looks at the control's own style bits, not at its parents. Controls of a dialog that is still
// hidden therefore count, which the choice of the first focus before showing depends on.
bool usable(HWND control)
{
    DWORD const style = static_cast<DWORD>(GetWindowLong(control, GWL_STYLE));
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Takes a snapshot in z-order, which is also the order of tabs, groups and mnemonics. Messages
// sent while walking the list cannot upset the walk.
std::vector<HWND> children(HWND dialog)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// The dialog's direct child that is or holds `window`.
HWND direct_child(HWND dialog, HWND window)
{
    while (window && GetParent(window) != dialog) {
        // GetParent of a popup gives its owner, so without this stop the climb could pass from an
        // owned popup into the dialog behind it.
        if (!(GetWindowLong(window, GWL_STYLE) & WS_CHILD))
            return 0;
        window = GetParent(window);
    }
    return window;
}

void focus_control(HWND control)
{
    if (!control)
        return;
    SetFocus(control);
    // The control may have passed the focus on, so it is checked again before selecting. The range
    // 0 to 0xFFFF covers the whole text, so typing replaces it.
    if (GetFocus() == control && (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessage(control, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
}

// A control of 0 is not in the list, so the search begins with the first child. The result is 0
// when no child is a usable tab stop.
HWND first_tab_stop(HWND dialog) { return GetNextDlgTabItem(dialog, 0, FALSE); }

// The control a mnemonic letter leads to, searching from after the focus.
HWND mnemonic_target(HWND dialog, char letter)
{
    std::vector<HWND> const list = children(dialog);
    if (list.empty())
        return 0;
    HWND const focus = direct_child(dialog, GetFocus());
    auto const here = std::find(list.begin(), list.end(), focus);
    // Starting one past the focus and wrapping tries the focused control last, so repeating a
    // letter shared by several controls cycles through them.
    std::size_t const start = here == list.end() ? 0 : static_cast<std::size_t>(here - list.begin()) + 1;
    for (std::size_t k = 0; k < list.size(); ++k) {
        HWND const c = list[(start + k) % list.size()];
        if (!usable(c))
            continue;
        LRESULT const code = SendMessage(c, WM_GETDLGCODE, 0, 0);
        // Only buttons and labels carry mnemonics; an ampersand in the text of an edit is plain
        // content.
        if (!(code & (DLGC_BUTTON | DLGC_STATIC | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            continue;
        char cls[16] = {};
        GetClassName(c, cls, sizeof cls);
        // A label with SS_NOPREFIX shows its ampersands literally, so they mark no mnemonic.
        if ((code & DLGC_STATIC) && (GetWindowLong(c, GWL_STYLE) & SS_NOPREFIX) &&
            std::string_view(cls) == "static")
            continue;
        if (mnemonic_of(window_text(c)) == letter)
            return c;
    }
    return 0;
}

// `control` must be a direct child of the dialog, as mnemonic_target returns it: the label branch
// steps past its place in the child list without testing for the end.
void use_mnemonic(HWND dialog, HWND control)
{
    LRESULT const code = SendMessage(control, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_STATIC) {
        // A label leads to the next control that takes the focus.
        std::vector<HWND> const list = children(dialog);
        auto it = std::find(list.begin(), list.end(), control);
        for (++it; it != list.end(); ++it) {
            if (usable(*it) && !(SendMessage(*it, WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
                focus_control(*it);
                return;
            }
        }
        return;
    }
    // A button's mnemonic focuses and clicks it.
    focus_control(control);
    button_click(control);
}

// Enter on a focused push button presses that button; anywhere else it presses the dialog's
// default. A button nested deeper than a direct child does not count as focused here.
void click_default(HWND dialog, HWND focus, LRESULT focus_code)
{
    int id;
    if (focus && (focus_code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && direct_child(dialog, focus) == focus) {
        id = GetDlgCtrlID(focus);
    } else {
        // Asked by message rather than read from the record, so that the dialog procedure can give
        // its own answer.
        LRESULT const def = SendMessage(dialog, DM_GETDEFID, 0, 0);
        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    }
    HWND const button = GetDlgItem(dialog, id);
    // A disabled button blocks the command with a beep, but a missing one does not: a dialog
    // without an OK button still receives IDOK, with a button handle of 0.
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(button, BN_CLICKED));
}

// Reached from the class procedure and from DefDlgProc. It must not call the dialog procedure with
// the same message, or a procedure that calls DefDlgProc would recurse without end.
LRESULT default_dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive while CreateWindowEx is still running, since the record is
    // added after it returns.
    DialogData* d = data_of(dialog);
    switch (message) {
    case WM_ERASEBKGND: {
        // The dialog asks itself for the brush, so its procedure can colour the background by
        // answering WM_CTLCOLOR.
        auto brush = static_cast<HBRUSH>(SendMessage(dialog, WM_CTLCOLOR, wParam, MAKELONG(dialog, CTLCOLOR_DLG)));
        if (!brush)
            brush = face_brush();
        RECT r{};
        GetClientRect(dialog, &r);
        FillRect(wParam, &r, brush);
        return 1;
    }
    case WM_CTLCOLOR: {
        WORD const kind = HIWORD(lParam);
        // These kinds keep the colours of the default window procedure; the others blend into the
        // button-face background.
        if (kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX || kind == CTLCOLOR_SCROLLBAR)
            return DefWindowProc(dialog, message, wParam, lParam);
        SetBkColor(wParam, GetSysColor(COLOR_BTNFACE));
        SetTextColor(wParam, GetSysColor(COLOR_BTNTEXT));
        return face_brush();
    }
    case WM_CLOSE: {
        HWND const cancel = GetDlgItem(dialog, IDCANCEL);
        // A disabled Cancel button also blocks closing from the window frame.
        if (cancel && !IsWindowEnabled(cancel))
            return 0;
        // Closing is only a request: the dialog stays open until its procedure acts on IDCANCEL.
        SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
        return 0;
    }
    case WM_ACTIVATE:
        if (!d)
            return 0;
        // Deactivation remembers the focus; activation falls through to the code that restores it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND const focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                d->saved_focus = focus;
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS:
        if (d) {
            HWND target = d->saved_focus;
            if (!target || !IsWindow(target) || !IsChild(dialog, target) || !usable(target))
                target = first_tab_stop(dialog);
            // Leaves the focus alone when it is already inside the target, as with a child window
            // of a composite control.
            if (target && GetFocus() != target && !IsChild(target, GetFocus()))
                SetFocus(target);
        }
        return 0;
    case DM_GETDEFID:
        return d ? MAKELONG(d->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (d) {
            // The old button gives up the default look before the id changes, and each style is
            // switched only where the control reports the opposite one. Controls that are not push
            // buttons are left untouched.
            HWND const old = GetDlgItem(dialog, d->default_id);
            if (old && (SendMessage(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            d->default_id = wParam;
            HWND const now = GetDlgItem(dialog, wParam);
            if (now && (SendMessage(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
                SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    case WM_NEXTDLGCTL: {
        // With a non-zero lParam, wParam is the control itself; otherwise it tells the direction,
        // non-zero meaning backwards.
        HWND target = lParam ? static_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        focus_control(target);
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    case WM_NCDESTROY: {
        // The children are already destroyed when WM_NCDESTROY arrives, so no control is still
        // using the font. Erasing the record next makes `d` invalid.
        if (d && d->owns_font && d->font)
            DeleteObject(d->font);
        dialogs().erase(dialog);
        return 0;
    }
    default:
        return DefWindowProc(dialog, message, wParam, lParam);
    }
}

} // namespace

bool is_dialog(HWND window) { return data_of(window) != nullptr; }

LRESULT dialog_class_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogData* d = data_of(dialog);
    // WM_NCDESTROY is kept out of this branch because a non-zero answer would skip the default
    // handling, which frees the font and the record.
    if (d && d->proc && message != WM_NCDESTROY) {
        // A non-zero answer ends the handling; for WM_CTLCOLOR it is the brush.
        if (BOOL const handled = d->proc(dialog, message, wParam, lParam))
            return handled;
    }
    if (d && d->proc && message == WM_NCDESTROY)
        d->proc(dialog, message, wParam, lParam);
    return default_dialog(dialog, message, wParam, lParam);
}

// With `owns_font` the font passes to this function even when it fails, so the caller must not
// delete it afterwards.
HWND make_dialog_window(HINSTANCE instance, DWORD style, DWORD ex_style, RECT window_rect, const char* caption,
                        HWND owner, DLGPROC procedure, HFONT font, bool owns_font)
{
    // The window starts hidden so that controls and WM_INITDIALOG are finished before anything
    // shows. Whoever runs the dialog shows it.
    style &= ~WS_VISIBLE;
    style &= ~WS_CHILD;
    style |= WS_POPUP;
    if (style & DS_MODALFRAME)
        ex_style |= WS_EX_DLGMODALFRAME;
    if (style & DS_SYSMODAL)
        ex_style |= WS_EX_TOPMOST;
    HWND const window = CreateWindowEx(ex_style, kDialogClass, caption ? caption : "", style, window_rect.left,
                                       window_rect.top, window_rect.right - window_rect.left,
                                       window_rect.bottom - window_rect.top, owner, 0, instance, nullptr);
    if (!window) {
        if (owns_font && font)
            DeleteObject(font);
        return 0;
    }
    // The procedure is known only from here on, so it does not see the messages sent during
    // creation, such as WM_CREATE.
    DialogData& d = dialogs()[window];
    d.proc = procedure;
    d.font = font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // When no font was given, the stock system font is used and must not be marked as owned.
    d.owns_font = owns_font && font;
    SIZE const units = base_units(d.font);
    d.base_x = units.cx;
    d.base_y = units.cy;
    return window;
}

void initialize_dialog(HWND dialog, LPARAM param)
{
    DialogData* d = data_of(dialog);
    if (!d)
        return;
    SendMessage(dialog, WM_SETFONT, d->font, 0);
    HWND const first = first_tab_stop(dialog);
    LRESULT const focus = SendMessage(dialog, WM_INITDIALOG, first, param);
    // Zero means the procedure placed the focus itself. It may also have destroyed the dialog.
    if (focus && IsWindow(dialog)) {
        // Searched again because the procedure may have hidden, disabled or added controls since
        // the first search.
        HWND const target = first_tab_stop(dialog);
        if (target)
            focus_control(target);
    }
}

int run_modal(HWND dialog, HWND owner, Modality modality, int on_quit)
{
    DialogData* d = data_of(dialog);
    if (!d)
        return on_quit;
    std::vector<HWND> disabled;
    // Records just the windows that this call disables. One already disabled by an outer modal
    // dialog is skipped, and so stays disabled when this dialog ends.
    auto disable = [&](HWND w) {
        if (w && w != dialog && IsWindow(w) && IsWindowEnabled(w)) {
            EnableWindow(w, FALSE);
            disabled.push_back(w);
        }
    };
    // Without an owner, the active window decides which task's windows are meant.
    HINSTANCE const task = owner ? GetWindowInstance(owner) : GetWindowInstance(GetActiveWindow());
    switch (modality) {
    case Modality::Owner:
        disable(owner);
        break;
    case Modality::Task:
    case Modality::System:
        // Hidden windows are passed over, except the owner, which is disabled in either case.
        for (HWND w = GetTopWindow(0); w; w = GetWindow(w, GW_HWNDNEXT))
            if (modality == Modality::System || (task && GetWindowInstance(w) == task) || w == owner)
                if (IsWindowVisible(w) || w == owner)
                    disable(w);
        break;
    }
    bool quit = false;
    // EndDialog may already have been called during WM_INITDIALOG; such a dialog is never shown
    // and its result is returned directly.
    if (!d->ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
        modal_stack().push_back(dialog);
        while (IsWindow(dialog)) {
            // Looked up on every round, because the message just handled may have destroyed the
            // dialog and its record.
            d = data_of(dialog);
            if (!d || d->ended)
                break;
            MSG msg;
            if (!GetMessage(&msg, 0, 0, 0)) {
                // Posted again so that the loops outside this one also see the quit message and
                // end.
                PostQuitMessage(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            // Messages for other windows come back unhandled and are dispatched here, so those
            // windows keep painting and running their timers.
            if (!IsDialogMessage(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        std::erase(modal_stack(), dialog);
    }
    // Read before DestroyWindow, which erases the record.
    int const result = quit ? on_quit : (data_of(dialog) ? data_of(dialog)->result : on_quit);
    bool const was_active = GetActiveWindow() == dialog;
    // The windows are enabled while the dialog still exists. If it went first, the owner would
    // still be disabled and the activation could land on an unrelated window.
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
        if (IsWindow(*it))
            EnableWindow(*it, TRUE);
    if (IsWindow(dialog)) {
        if (was_active && owner && IsWindow(owner)) {
            // The owner again, or, while another modal dialog keeps it disabled, that one.
            HWND next = IsWindowEnabled(owner) ? owner : 0;
            for (HWND w = GetTopWindow(0); w && !next; w = GetWindow(w, GW_HWNDNEXT))
                if (w != dialog && GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w) && IsWindowEnabled(w))
                    next = w;
            if (next)
                SetActiveWindow(next);
        }
        DestroyWindow(dialog);
    }
    return result;
}

namespace {

HFONT template_font(platform::res::DialogTemplate const& t)
{
    if (t.font_points <= 0)
        return 0;
    // Converts points to pixels at 96 per inch, rounded: 8 points give (768 + 36) / 72 = 11. The
    // negative sign asks for character height rather than cell height.
    int const height = -((t.font_points * 96 + 36) / 72);
    return CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, t.font_face.c_str());
}

// Builds the hidden dialog with all its controls, or returns 0 leaving nothing behind.
// WM_INITDIALOG is left to the caller.
HWND create_from_template(HINSTANCE instance, platform::res::DialogTemplate const& t, HWND owner, DLGPROC procedure)
{
    if (owner && !IsWindow(owner))
        owner = 0;
    // A child window cannot own a popup, so the owner becomes the nearest ancestor that is not a
    // child.
    while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD))
        owner = GetParent(owner);
    HFONT const font = template_font(t);
    SIZE const units = base_units(font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    auto px = [&](int v) { return v * units.cx / 4; };
    auto py = [&](int v) { return v * units.cy / 8; };
    DWORD style = t.style | WS_POPUP;
    DWORD ex = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
    // The template gives the client size, so the frame is measured on a trial window of 1000 by
    // 1000. A client area from 3 to 997 means 3 + (1000 - 997) = 6 pixels to add.
    int const probe = 1000;
    RECT const c = platform::wm::ClientRectForStyle(style & ~WS_CHILD, ex, false, probe, probe);
    int const width = px(t.cx) + c.left + (probe - c.right);
    int const height = py(t.cy) + c.top + (probe - c.bottom);
    // Positions count from the owner's client area, or from the screen with DS_ABSALIGN or no
    // owner.
    POINT origin{px(t.x), py(t.y)};
    if (owner && !(t.style & DS_ABSALIGN))
        ClientToScreen(owner, &origin);
    SIZE const screen = platform::gdi::GetScreenSize();
    // Keeps the whole dialog on the screen. The inner maximum keeps the range valid when the
    // dialog is larger than the screen, which then pins it to 0.
    origin.x = std::clamp<int>(origin.x, 0, std::max<int>(0, screen.cx - width));
    origin.y = std::clamp<int>(origin.y, 0, std::max<int>(0, screen.cy - height));
    HWND const dialog = make_dialog_window(instance, style, ex,
                                           RECT{origin.x, origin.y, origin.x + width, origin.y + height},
                                           t.caption.c_str(), owner, procedure, font, true);
    if (!dialog)
        return 0;
    DialogData* d = data_of(dialog);
    HFONT const control_font = d->font;
    bool default_found = false;
    std::vector<HWND> group_boxes;
    for (auto const& control : t.controls) {
        DWORD const cstyle = (control.style | WS_CHILD) & ~WS_POPUP;
        HWND const w = CreateWindowEx(0, control.class_name.c_str(), control.text.c_str(), cstyle, px(control.x),
                                      py(control.y), px(control.cx), py(control.cy), dialog,
                                      static_cast<HMENU>(control.id), instance, nullptr);
        if (!w) {
            std::fprintf(stderr, "velmora platform: dialog control of class \"%s\" (id %u) could not be made\n",
                         control.class_name.c_str(), static_cast<unsigned>(control.id));
            // Also destroys the controls made so far, and frees the font through WM_NCDESTROY.
            DestroyWindow(dialog);
            return 0;
        }
        SendMessage(w, WM_SETFONT, control_font, 0);
        // The low four style bits name a button type only for the button class; in other classes
        // the same bits mean something else.
        if ((cstyle & 0x0F) == BS_GROUPBOX && strcasecmp(control.class_name.c_str(), "button") == 0)
            group_boxes.push_back(w);
        // The first default push button in template order sets the default id; without one it
        // stays IDOK.
        if (!default_found && (SendMessage(w, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
            default_found = true;
            if (DialogData* again = data_of(dialog))
                again->default_id = control.id;
        }
    }
    // A group box frames controls made after it: it goes below them, so that they show
    // and take the clicks.
    for (HWND g : group_boxes)
        SetWindowPos(g, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    return dialog;
}

} // namespace

} // namespace platform::dialog::detail

using namespace platform::dialog::detail;

int DialogBoxIndirectParam(HINSTANCE instance, const platform::res::DialogTemplate& dialog_template, HWND owner,
                           DLGPROC procedure, LPARAM param)
{
    HWND const dialog = create_from_template(instance, dialog_template, owner, procedure);
    if (!dialog)
        return -1;
    // The owner that was really used, which can be an ancestor of the `owner` passed in.
    HWND const top_owner = GetParent(dialog);
    initialize_dialog(dialog, param);
    if (!IsWindow(dialog))
        return data_of(dialog) ? data_of(dialog)->result : -1;
    Modality const mode = (dialog_template.style & DS_SYSMODAL) ? Modality::System : Modality::Owner;
    return run_modal(dialog, top_owner, mode, -1);
}

// An unknown template gives -1, the same result as a dialog that could not be made.
int DialogBoxParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure, LPARAM param)
{
    platform::res::DialogTemplate const* t = platform::res::FindDialog(instance, template_name);
    if (!t)
        return -1;
    return DialogBoxIndirectParam(instance, *t, owner, procedure, param);
}

int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure)
{
    return DialogBoxParam(instance, template_name, owner, procedure, 0);
}

// Makes a modeless dialog: no window is disabled and no loop runs, so the caller's message loop
// must pass messages to IsDialogMessage for the keyboard interface to work.
HWND CreateDialogIndirectParam(HINSTANCE instance, const platform::res::DialogTemplate& dialog_template, HWND owner,
                               DLGPROC procedure, LPARAM param)
{
    HWND const dialog = create_from_template(instance, dialog_template, owner, procedure);
    if (!dialog)
        return 0;
    initialize_dialog(dialog, param);
    // A modeless dialog is shown only when its template asks for it, whereas run_modal shows its
    // dialog regardless.
    if (IsWindow(dialog) && (dialog_template.style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);
    return IsWindow(dialog) ? dialog : 0;
}

HWND CreateDialogParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure, LPARAM param)
{
    platform::res::DialogTemplate const* t = platform::res::FindDialog(instance, template_name);
    if (!t)
        return 0;
    return CreateDialogIndirectParam(instance, *t, owner, procedure, param);
}

HWND CreateDialog(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure)
{
    return CreateDialogParam(instance, template_name, owner, procedure, 0);
}

// Only notes the result; run_modal leaves its loop at the next check and destroys the window. A
// modeless dialog therefore stays open, and a second call replaces the result.
BOOL EndDialog(HWND dialog, int result)
{
    DialogData* d = data_of(dialog);
    if (!d)
        return FALSE;
    d->result = result;
    d->ended = true;
    return TRUE;
}

// TRUE means the message is finished, whether used as a dialog key or dispatched here; dispatching
// it again would deliver it twice.
BOOL IsDialogMessage(HWND dialog, MSG* msg)
{
    if (!msg || !is_dialog(dialog))
        return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
        return FALSE;
    HWND const focus = GetFocus();
    // The focused control says which keys it wants for itself. With the focus outside the dialog
    // the code is 0, so no key is held back.
    LRESULT const code =
        focus && IsChild(dialog, focus) ? SendMessage(focus, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg)) : 0;
    switch (msg->message) {
    case WM_KEYDOWN: {
        bool const control_down = GetKeyState(VK_CONTROL) < 0;
        switch (msg->wParam) {
        case VK_TAB:
            // Leaving the switch sends the key on to the control through the dispatch at the end.
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
                break;
            focus_control(GetNextDlgTabItem(dialog, direct_child(dialog, focus), GetKeyState(VK_SHIFT) < 0));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            bool const back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND const next = GetNextDlgGroupItem(dialog, direct_child(dialog, focus), back);
            if (next && next != focus) {
                focus_control(next);
                // Moving onto an automatic radio button also selects it, so the arrows change the
                // choice within a group.
                if ((SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
                    ((GetWindowLong(next, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON))
                    button_click(next);
            }
            return TRUE;
        }
        case VK_RETURN:
            // A control that takes characters receives Ctrl+Enter, while plain Enter still presses
            // the default button unless the control wants all keys.
            if ((code & DLGC_WANTALLKEYS) || (control_down && (code & DLGC_WANTCHARS)))
                break;
            click_default(dialog, focus, code);
            return TRUE;
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS)
                break;
            HWND const cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return TRUE;
            }
            SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
            return TRUE;
        }
        default:
            break;
        }
        break;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
        bool const alt = msg->message == WM_SYSCHAR;
        // Plain letters belong to a control that takes characters; with Alt they are tried as
        // mnemonics whatever has the focus.
        if (!alt && (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)))
            break;
        unsigned char const ch = static_cast<unsigned char>(msg->wParam);
        // Control characters and the space are not mnemonics and go to the control as usual.
        if (ch < 33)
            break;
        char const letter = static_cast<char>(std::toupper(ch));
        if (HWND target = mnemonic_target(dialog, letter)) {
            use_mnemonic(dialog, target);
            return TRUE;
        }
        // An unmatched plain letter is swallowed with a beep. With Alt it is passed on, so that
        // default handling can still look for a menu.
        if (!alt) {
            MessageBeep(0);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return default_dialog(dialog, message, wParam, lParam);
}

// Uses the dialog's own font: with a base of 8 by 16, the point (10, 10) becomes 10 * 8 / 4 = 20
// and 10 * 16 / 8 = 20.
BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    DialogData* d = data_of(dialog);
    if (!d || !rect)
        return FALSE;
    rect->left = rect->left * d->base_x / 4;
    rect->right = rect->right * d->base_x / 4;
    rect->top = rect->top * d->base_y / 8;
    rect->bottom = rect->bottom * d->base_y / 8;
    return TRUE;
}

// Measures the system font, so the result does not fit dialogs that have a font of their own;
// MapDialogRect does.
LONG GetDialogBaseUnits()
{
    SIZE const units = base_units(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(units.cx), static_cast<WORD>(units.cy)));
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> const list = children(dialog);
    if (list.empty())
        return 0;
    auto const here = std::find(list.begin(), list.end(), control);
    int const n = static_cast<int>(list.size());
    // For an unknown control the start is chosen so that the first step lands on the first child
    // going forwards, or on the last going backwards.
    int const start = here == list.end() ? (previous ? 0 : n - 1) : static_cast<int>(here - list.begin());
    for (int k = 1; k <= n; ++k) {
        // Adding n * 2 keeps the dividend positive: with n = 4, start 0 and k = 1 it is 7 % 4 = 3.
        int const i = previous ? (start - k + n * 2) % n : (start + k) % n;
        HWND const c = list[static_cast<std::size_t>(i)];
        if (usable(c) && (GetWindowLong(c, GWL_STYLE) & WS_TABSTOP))
            return c;
    }
    // With no usable tab stop at all, a known control is its own answer.
    return here == list.end() ? 0 : control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> const list = children(dialog);
    auto const here = std::find(list.begin(), list.end(), control);
    if (here == list.end())
        return 0;
    // The group: from the control with WS_GROUP at or before `control` up to the next one.
    std::size_t first = static_cast<std::size_t>(here - list.begin());
    // Without any WS_GROUP before it, the group begins at the first child.
    while (first > 0 && !(GetWindowLong(list[first], GWL_STYLE) & WS_GROUP))
        --first;
    std::size_t last = static_cast<std::size_t>(here - list.begin());
    while (last + 1 < list.size() && !(GetWindowLong(list[last + 1], GWL_STYLE) & WS_GROUP))
        ++last;
    std::size_t const count = last - first + 1;
    std::size_t const pos = static_cast<std::size_t>(here - list.begin()) - first;
    for (std::size_t k = 1; k <= count; ++k) {
        // The indexes are unsigned, so count * 2 is added before subtracting: pos 0 of 3 going
        // back gives (0 + 6 - 1) % 3 = 2.
        std::size_t const i = previous ? (pos + count * 2 - k) % count : (pos + k) % count;
        HWND const c = list[first + i];
        if (usable(c))
            return c;
    }
    return control;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text)
{
    HWND const item = GetDlgItem(dialog, id);
    return item ? SetWindowText(item, text) : FALSE;
}

int GetDlgItemText(HWND dialog, int id, char* text, int size)
{
    // Emptied first, so a missing item leaves a valid empty string; GetDlgItemInt relies on that.
    if (text && size > 0)
        text[0] = 0;
    HWND const item = GetDlgItem(dialog, id);
    return item ? GetWindowText(item, text, size) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed)
{
    char text[16];
    // Only the low 16 bits count as the signed value, so 65535 is written as -1.
    if (is_signed)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int16_t>(value)));
    else
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed)
{
    char text[32];
    GetDlgItemText(dialog, id, text, sizeof text);
    char* end = nullptr;
    char const* p = text;
    while (*p == ' ')
        ++p;
    long const value = std::strtol(p, &end, 10);
    // Needs at least one digit, nothing after the number and a value in the 16-bit range: "12a",
    // an empty text and 70000 all fail.
    bool const good = end != p && *end == 0 && (is_signed ? value >= -32768 && value <= 32767 : value >= 0 && value <= 65535);
    if (ok)
        *ok = good;
    // Failure returns 0 just as a typed 0 does; only `ok` tells them apart.
    return good ? static_cast<UINT>(value) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND const item = GetDlgItem(dialog, id);
    // A missing item gives 0, which looks the same as a control that answers 0.
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND const item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND const item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the range are included and ids without a control are skipped. A `checked_id`
// outside the range leaves every button in it unchecked.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int checked_id)
{
    for (int id = first_id; id <= last_id; ++id)
        if (HWND item = GetDlgItem(dialog, id))
            SendMessage(item, BM_SETCHECK, id == checked_id ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

namespace platform::dialog {

// Counts a dialog only while its loop runs: during WM_INITDIALOG, the dialog outside it, if any,
// is still the active one.
HWND ActiveModalDialog()
{
    auto const& stack = detail::modal_stack();
    return stack.empty() ? 0 : stack.back();
}

} // namespace platform::dialog
