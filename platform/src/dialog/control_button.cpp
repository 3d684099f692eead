// Buttons (push, default push, check boxes, radio buttons, group boxes) and static
// controls (text, icons, rectangles and frames).
#include "dialog/controls_internal.h"

#include <algorithm>

namespace platform::dialog::detail {

namespace {

// State of one button window, kept in buttons() from WM_NCCREATE to WM_NCDESTROY. tracking and
// space record which input is holding the button, while pushed records only how it looks. Dragging
// the mouse off a held button therefore clears pushed and leaves tracking set.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;   // drawn pressed
    bool tracking = false; // the mouse button went down on it
    bool space = false;    // the space bar is held on it
};

// The table is a function-local static, so it is built on first use and does not depend on the
// order in which globals are initialised. Callers test get() for null, because a handle may belong
// to another window class or have no entry.
StateTable<ButtonState>& buttons()
{
    static StateTable<ButtonState> table;
    return table;
}

// The low four bits of the style hold the button kind as one number, not as separate flags, so the
// result has to be compared with ==. Options such as BS_LEFTTEXT lie above these bits and are
// masked off.
DWORD kind_of(HWND window) { return static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)) & 0x0F; }

bool is_check(DWORD kind)
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

bool is_radio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// A push button looks like the default one while it has the focus, or while it is the
// dialog's default and the focus is on no other push button.
bool looks_default(HWND window)
{
    HWND const focus = GetFocus();
    if (focus == window)
        return true;
    if (kind_of(window) != BS_DEFPUSHBUTTON)
        return false;
    // Only a push button under the same parent takes the default look away. With the focus on an
    // edit control, in another dialog or nowhere, the default button keeps its thick border.
    return !(focus && GetParent(focus) == GetParent(window) && is_push_button(focus));
}

void draw_text(HDC dc, HWND window, std::string const& text, RECT r, UINT format, bool enabled)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // The previous font is selected back before returning, since a GDI font should not be deleted
    // while a DC still holds it.
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    DrawText(dc, text.c_str(), -1, &r, format);
    SelectObject(dc, old);
}

// Finds the rectangle the text really covers, for focus frames and for the gap in a group box
// border. DT_CALCRECT yields a size but no centred position, so the position is worked out here. A
// 30 by 13 text centred in {0, 0, 75, 23} gets left (75 - 30) / 2 = 22 and top (23 - 13) / 2 = 5,
// giving {22, 5, 52, 18}.
RECT text_extent(HDC dc, HWND window, std::string const& text, RECT within, UINT format)
{
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    RECT measured = within;
    DrawText(dc, text.c_str(), -1, &measured, format | DT_CALCRECT);
    SelectObject(dc, old);
    int const w = measured.right - measured.left;
    int const h = measured.bottom - measured.top;
    RECT out{};
    if (format & DT_CENTER)
        out.left = (within.left + within.right - w) / 2;
    else
        out.left = within.left;
    // The height is centred whatever the format says, so this agrees with draw_text for single
    // lines drawn with DT_VCENTER, or for a rectangle exactly one line high.
    out.top = (within.top + within.bottom - h) / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    return out;
}

// Draws the whole button from its style, text and ButtonState and changes none of them. Handlers
// therefore set the state first and then invalidate. Push buttons and group boxes return early;
// every other kind falls through to the box-and-text drawing at the end.
void paint_button(HWND window, HDC dc)
{
    ButtonState* st = buttons().get(window);
    if (!st)
        return;
    RECT client{};
    GetClientRect(window, &client);
    DWORD const kind = kind_of(window);
    bool const enabled = IsWindowEnabled(window);
    bool const focused = GetFocus() == window;
    std::string const text = window_text(window);
    HBRUSH const background = control_colors(window, dc, CTLCOLOR_BTN);
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
        fill_color(dc, client, COLOR_BTNFACE);
        bool const def = looks_default(window);
        RECT r = client;
        // Windows accepts a system colour index plus one in place of a brush handle. The one is
        // added so that colour index 0 does not look like a null brush.
        FrameRect(dc, &r, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
        InflateRect(&r, -1, -1);
        // The default look is a second frame inside the first, and r shrinks again so that the
        // edges drawn next stay clear of it.
        if (def) {
            FrameRect(dc, &r, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
            InflateRect(&r, -1, -1);
        }
        // A pressed button gets a single edge that starts with the shadow colour; a raised one
        // gets two nested edges that start with the highlight.
        if (st->pushed) {
            edge(dc, r, COLOR_BTNSHADOW, COLOR_BTNFACE);
        } else {
            edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
            InflateRect(&r, -1, -1);
            edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        }
        RECT area = client;
        // The label moves one pixel right and down while pressed. The focus frame below is
        // measured from the same area, so it moves along with the text.
        if (st->pushed)
            OffsetRect(&area, 1, 1);
        UINT const format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        draw_text(dc, window, text, area, format, enabled);
        if (focused) {
            HDC const probe = dc;
            RECT f = text_extent(probe, window, text, area, format);
            InflateRect(&f, 2, 1);
            dotted_frame(dc, f);
        }
        return;
    }
    FillRect(dc, &client, background);
    if (kind == BS_GROUPBOX) {
        HGDIOBJ const old = SelectObject(dc, font_of(window));
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        // The border starts half a text line down, so that it runs through the middle of the
        // caption. With a text height of 16 it begins 8 pixels below the top of the client area.
        RECT frame{client.left, client.top + tm.tmHeight / 2, client.right, client.bottom};
        // Two one-pixel frames, shifted against each other by one pixel, make the etched line: the
        // shadow frame stops short at the right and bottom, and the highlight frame starts late at
        // the left and top. The highlight is drawn second and wins where they cross.
        RECT outer = frame;
        outer.right -= 1;
        outer.bottom -= 1;
        FrameRect(dc, &outer, static_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
        RECT inner = frame;
        inner.left += 1;
        inner.top += 1;
        FrameRect(dc, &inner, static_cast<HBRUSH>(COLOR_BTNHIGHLIGHT + 1));
        if (!text.empty()) {
            RECT label{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
            RECT const t = text_extent(dc, window, text, label, DT_LEFT | DT_SINGLELINE);
            // The border is already drawn, so a strip two pixels wider than the caption on each
            // side is wiped with the background before the text goes in. Wiping after draw_text
            // would erase the caption.
            RECT gap{t.left - 2, client.top, t.right + 2, client.top + tm.tmHeight};
            FillRect(dc, &gap, background);
            draw_text(dc, window, text, label, DT_LEFT | DT_SINGLELINE | DT_TOP, enabled);
        }
        return;
    }
    // Check boxes and radio buttons: a 13-pixel box, then the text.
    int const box = 13;
    bool const left_text = GetWindowLong(window, GWL_STYLE) & BS_LEFTTEXT;
    // Centres the box vertically. In a client area 20 pixels high, top is (20 - 13) / 2 = 3, and
    // the box covers rows 3 to 15.
    int const top = (client.bottom - box) / 2;
    RECT b = left_text ? RECT{client.right - box, top, client.right, top + box} : RECT{0, top, box, top + box};
    fill_color(dc, b, st->pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    FrameRect(dc, &b, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
    HBRUSH const mark = static_cast<HBRUSH>((enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT) + 1);
    if (is_check(kind) && st->check == BST_CHECKED) {
        // Draws the cross one pixel at a time, a running down to the right and c down to the left.
        // For a box at column 0, i = 2 sets columns 2 and 10, i = 6 sets column 6 twice, and i =
        // 10 sets columns 10 and 2, which leaves a two-pixel margin all round.
        for (int i = 2; i < box - 2; ++i) {
            RECT a{b.left + i, b.top + i, b.left + i + 1, b.top + i + 1};
            RECT c{b.right - 1 - i, b.top + i, b.right - i, b.top + i + 1};
            FillRect(dc, &a, mark);
            FillRect(dc, &c, mark);
        }
    } else if (is_check(kind) && st->check == BST_INDETERMINATE) {
        RECT g = b;
        InflateRect(&g, -2, -2);
        fill_color(dc, g, COLOR_BTNSHADOW);
    } else if (is_radio(kind) && st->check == BST_CHECKED) {
        // Shrinking by 4 on each side leaves a mark of 13 - 8 = 5 pixels square in the middle of
        // the box.
        RECT dot = b;
        InflateRect(&dot, -4, -4);
        FillRect(dc, &dot, mark);
    }
    // The text gets what the box leaves, less a gap of 4 pixels. With the box on the left it
    // starts at column 17.
    RECT area = left_text ? RECT{0, 0, client.right - box - 4, client.bottom}
                          : RECT{box + 4, 0, client.right, client.bottom};
    UINT const format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    draw_text(dc, window, text, area, format, enabled);
    if (focused) {
        RECT f = text_extent(dc, window, text, area, format);
        InflateRect(&f, 1, 1);
        dotted_frame(dc, f);
    }
}

// Paints at once instead of waiting for the message queue, so a press or a new check mark is
// visible before the parent's BN_CLICKED handler runs. No erase is requested because paint_button
// fills the background itself.
void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

} // namespace

// Asks the window through WM_GETDLGCODE instead of reading its style, so it works for a window of
// any class. The style bits of another class could be mistaken for a button kind.
bool is_push_button(HWND window)
{
    if (!IsWindow(window))
        return false;
    LRESULT const code = SendMessage(window, WM_GETDLGCODE, 0, 0);
    return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

// Repaints the push buttons among the direct children, since a change of focus can alter the
// default look of a button that was not itself involved. The lookup in buttons() comes first,
// because kind_of means nothing for other window classes.
void refresh_push_buttons(HWND dialog)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (buttons().get(c) && (kind_of(c) == BS_PUSHBUTTON || kind_of(c) == BS_DEFPUSHBUTTON))
            InvalidateRect(c, nullptr, FALSE);
    }
}

// Carries out a click, whether it came from the mouse or the space bar. The automatic kinds change
// their check state first and the parent is told last, so a parent that asks with BM_GETCHECK gets
// the new value. The non-automatic kinds only notify, and their state changes through BM_SETCHECK.
void button_click(HWND button)
{
    ButtonState* st = buttons().get(button);
    if (!st) {
        notify(button, BN_CLICKED);
        return;
    }
    DWORD const kind = kind_of(button);
    if (kind == BS_AUTOCHECKBOX) {
        st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        repaint(button);
    } else if (kind == BS_AUTO3STATE) {
        // Steps through unchecked (0), checked (1) and indeterminate (2), then back to 0, because
        // (2 + 1) % 3 is 0.
        st->check = (st->check + 1) % 3;
        repaint(button);
    } else if (kind == BS_AUTORADIOBUTTON) {
        HWND const parent = GetParent(button);
        // The other automatic radio buttons of the group go off.
        HWND const first = GetNextDlgGroupItem(parent, button, FALSE);
        // Walks the group, which GetNextDlgGroupItem treats as a ring. The walk ends on coming
        // back to first, when an item is its own successor, or on a null handle; without these
        // tests it would not stop. Windows of other kinds in the group are passed over.
        for (HWND c = first; c;) {
            if (c != button && kind_of(c) == BS_AUTORADIOBUTTON)
                SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
            HWND const next = GetNextDlgGroupItem(parent, c, FALSE);
            if (next == first || next == c)
                break;
            c = next;
        }
        st->check = BST_CHECKED;
        repaint(button);
    }
    // Nothing touches st after this call, because the parent's handler may destroy the button and
    // its state with it.
    notify(button, BN_CLICKED);
}

LRESULT button_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        buttons().make(window);
        return DefWindowProc(window, message, wParam, lParam);
    case WM_NCDESTROY:
        buttons().drop(window);
        forget_font(window);
        return 0;
    // These codes tell the dialog manager how to treat the control, and is_push_button relies on
    // the two push button codes. A group box answers as a static control because it takes no
    // input.
    case WM_GETDLGCODE: {
        DWORD const kind = kind_of(window);
        if (kind == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (kind == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (is_radio(kind))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (kind == BS_GROUPBOX)
            return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_SETFONT:
        set_font(window, wParam);
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return font_of(window);
    // Reports the background as erased, since paint_button fills the whole client area. A separate
    // erase would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        paint_button(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT const r = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Losing the focus cancels a press made with the space bar, because the key-up will go to
        // another window. A press made with the mouse stays, since the capture still delivers its
        // button-up here.
        if (ButtonState* st = buttons().get(window); st && message == WM_KILLFOCUS) {
            st->space = false;
            if (st->pushed && !st->tracking)
                st->pushed = false;
        }
        InvalidateRect(window, nullptr, FALSE);
        if (is_push_button(window) || (message == WM_SETFOCUS && is_push_button(static_cast<HWND>(wParam))))
            refresh_push_buttons(GetParent(window));
        else if (HWND parent = GetParent(window); is_dialog(parent))
            refresh_push_buttons(parent);
        return 0;
    case WM_LBUTTONDOWN: {
        ButtonState* st = buttons().get(window);
        if (!st || kind_of(window) == BS_GROUPBOX)
            return 0;
        // Capture is taken so that moves and the button-up arrive even when the pointer has left
        // the button. Without it tracking could stay set after a release outside.
        SetFocus(window);
        SetCapture(window);
        st->tracking = true;
        st->pushed = true;
        repaint(window);
        return 0;
    }
    case WM_MOUSEMOVE: {
        ButtonState* st = buttons().get(window);
        if (!st || !st->tracking)
            return 0;
        RECT client{};
        GetClientRect(window, &client);
        // The coordinates are signed 16-bit values. With the mouse captured, a point left of or
        // above the button is negative, and without the cast -5 would be read as 65531.
        POINT const p{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
        bool const inside = PtInRect(&client, p);
        if (inside != st->pushed) {
            st->pushed = inside;
            repaint(window);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        ButtonState* st = buttons().get(window);
        if (!st || !st->tracking)
            return 0;
        // The state is cleared and painted before button_click, which may run parent code that
        // opens another window or destroys this one. inside keeps the answer to whether the
        // release was over the button.
        st->tracking = false;
        bool const inside = st->pushed;
        st->pushed = false;
        if (GetCapture() == window)
            ReleaseCapture();
        repaint(window);
        if (inside)
            button_click(window);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            // Key-down repeats while the key is held, and testing space makes only the first one
            // count. The click itself waits for WM_KEYUP.
            if (ButtonState* st = buttons().get(window); st && !st->space && kind_of(window) != BS_GROUPBOX) {
                st->space = true;
                st->pushed = true;
                repaint(window);
            }
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            if (ButtonState* st = buttons().get(window); st && st->space) {
                st->space = false;
                st->pushed = false;
                repaint(window);
                button_click(window);
            }
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case BM_GETCHECK:
        if (ButtonState* st = buttons().get(window))
            return st->check;
        return 0;
    case BM_SETCHECK:
        if (ButtonState* st = buttons().get(window)) {
            // Values above BST_INDETERMINATE are cut to it, so 5 is stored as 2 and check stays
            // within the range the drawing code knows.
            UINT const value = std::min<UINT>(wParam, BST_INDETERMINATE);
            if (st->check != value) {
                st->check = value;
                InvalidateRect(window, nullptr, FALSE);
            }
        }
        return 0;
    // The check state sits in the low bits, with 4 added while pressed and 8 while focused. A
    // checked button with the focus returns 1 | 8 = 9.
    case BM_GETSTATE:
        if (ButtonState* st = buttons().get(window))
            return st->check | (st->pushed ? 4 : 0) | (GetFocus() == window ? 8 : 0);
        return 0;
    // Changes only the pressed look. Neither tracking nor space is set, so no click follows from
    // it.
    case BM_SETSTATE:
        if (ButtonState* st = buttons().get(window)) {
            st->pushed = wParam != 0;
            repaint(window);
        }
        return 0;
    case BM_SETSTYLE: {
        DWORD const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
        // Replaces just the low byte, which holds the kind and options such as BS_LEFTTEXT. The
        // window flags above it, such as WS_VISIBLE and WS_CHILD, must survive.
        SetWindowLong(window, GWL_STYLE, static_cast<LONG>((style & ~0xFFu) | (wParam & 0xFF)));
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------
// Static controls

namespace {

// State of one static control. icon stays 0 for the kinds that show text or rectangles, and for an
// icon control whose icon was not found.
struct StaticState {
    HICON icon = 0;
};

StateTable<StaticState>& statics()
{
    static StateTable<StaticState> table;
    return table;
}

// The rectangle and frame kinds return early and need neither text nor font. The frames draw just
// their outline, so whatever lies inside it is left as it was.
void paint_static(HWND window, HDC dc)
{
    RECT client{};
    GetClientRect(window, &client);
    DWORD const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    DWORD const kind = style & 0x0F;
    switch (kind) {
    case SS_BLACKRECT:
        fill_color(dc, client, COLOR_WINDOWFRAME);
        return;
    case SS_GRAYRECT:
        fill_color(dc, client, COLOR_BTNSHADOW);
        return;
    case SS_WHITERECT:
        fill_color(dc, client, COLOR_WINDOW);
        return;
    case SS_BLACKFRAME:
        FrameRect(dc, &client, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
        return;
    case SS_GRAYFRAME:
        FrameRect(dc, &client, static_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
        return;
    case SS_WHITEFRAME:
        FrameRect(dc, &client, static_cast<HBRUSH>(COLOR_WINDOW + 1));
        return;
    default:
        break;
    }
    HBRUSH const background = control_colors(window, dc, CTLCOLOR_STATIC);
    FillRect(dc, &client, background);
    // An icon control returns before the text is drawn, because its window name was used as the
    // name of the icon resource.
    if (kind == SS_ICON) {
        if (StaticState* st = statics().get(window); st && st->icon)
            DrawIcon(dc, 0, 0, st->icon);
        return;
    }
    std::string const text = window_text(window);
    UINT format = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    if (kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE)
        format |= DT_SINGLELINE;
    else
        format |= DT_WORDBREAK;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    SetBkMode(dc, TRANSPARENT);
    // This comes after control_colors, so grey replaces any text colour set there. For an enabled
    // control the colour already in the DC is used.
    if (!IsWindowEnabled(window))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(dc, text.c_str(), -1, &client, format);
    SelectObject(dc, old);
}

} // namespace

LRESULT static_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        StaticState& st = statics().make(window);
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        // For an icon control the window name names the icon to load. The window then takes the
        // system's icon size, whatever size was asked for; its position and stacking order stay.
        if (cs && (cs->style & 0x0F) == SS_ICON && cs->lpszName && *cs->lpszName) {
            st.icon = LoadIcon(cs->hInstance, cs->lpszName);
            if (st.icon)
                SetWindowPos(window, 0, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
        return DefWindowProc(window, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        statics().drop(window);
        forget_font(window);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETFONT:
        set_font(window, wParam);
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return font_of(window);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        paint_static(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT const r = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case STM_SETICON:
        if (StaticState* st = statics().get(window)) {
            // The previous icon is handed back and not destroyed here, so the sender decides what
            // becomes of it.
            HICON const old = st->icon;
            st->icon = wParam;
            InvalidateRect(window, nullptr, TRUE);
            return old;
        }
        return 0;
    case STM_GETICON:
        if (StaticState* st = statics().get(window))
            return st->icon;
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace platform::dialog::detail
