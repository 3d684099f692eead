// Message boxes: a dialog laid out from the measured text, with one of four icons and
// the buttons of the style, run by the same modal loop as dialogs.
#include "dialog/controls_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::dialog::detail {

namespace {

// Paints, measures and runs the box: the style picks an Icon and its buttons. The enumerator
// values index the five-slot cache in icon_for, so a new icon needs a larger array as well as a
// case in make_icon.
enum class Icon { None, Stop, Exclamation, Question, Asterisk };

// Icons painted once from shapes: a red disc with a white cross, a yellow triangle with
// an exclamation mark, and blue-edged white discs with a question mark and an "i".
HICON make_icon(Icon kind)
{
    constexpr int n = 32;
    // Colour starts black and the mask all ones. DrawIcon ANDs the mask and XORs the colour, so a
    // pixel that put leaves alone keeps the background showing through.
    std::vector<BYTE> colour(n * n * 4, 0);
    std::vector<BYTE> mask(4 * n, 0xFF);
    auto put = [&](int x, int y, COLORREF c) {
        if (x < 0 || y < 0 || x >= n || y >= n)
            return;
        std::size_t const i = static_cast<std::size_t>(y * n + x);
        colour[i * 4 + 0] = GetBValue(c);
        colour[i * 4 + 1] = GetGValue(c);
        colour[i * 4 + 2] = GetRValue(c);
        // Clears the pixel's mask bit, leftmost pixel in the highest bit, four bytes to a row.
        // Pixel (10, 2) is byte 2 * 4 + 1 = 9, bit 0x80 >> 2 = 0x20.
        mask[static_cast<std::size_t>(y * 4 + x / 8)] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    };
    COLORREF const black = RGB(0, 0, 0);
    COLORREF const white = RGB(255, 255, 255);
    auto disc = [&](COLORREF fill, COLORREF rim) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // 15.5 is the middle of pixels 0 to 31, so the disc is symmetric. The rim is the
                // band from 13 to 14.5 pixels out.
                double const d = std::hypot(x - 15.5, y - 15.5);
                if (d <= 14.5)
                    put(x, y, d > 13.0 ? rim : fill);
            }
    };
    // Each row string ends at its terminator, and cells other than '#' leave the shape beneath
    // visible. The left edge is 16 - 4 = 12, so six-wide glyphs cover columns 12 to 17.
    auto glyph = [&](char const* const* rows, int height, int top, COLORREF c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; rows[y][x]; ++x)
                if (rows[y][x] == '#')
                    put(16 - 4 + x, top + y, c);
    };
    static char const* const question[] = {" #### ", "##  ##", "    ##", "   ## ", "  ##  ", "  ##  ", "      ", "  ##  ",
                                           "  ##  "};
    static char const* const info[] = {"  ##  ", "  ##  ", "      ", " ###  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ",
                                       " #### "};
    static char const* const bang[] = {"  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "      ", "  ##  ",
                                       "  ##  "};
    switch (kind) {
    case Icon::Stop:
        disc(RGB(255, 0, 0), black);
        // Two diagonals, each three pixels wide, cross at (16, 16). At i = -5 they paint columns
        // 10 to 12 and 20 to 22 of row 11.
        for (int i = -5; i <= 5; ++i)
            for (int w = 0; w < 3; ++w) {
                put(16 + i + w - 1, 16 + i, white);
                put(16 - i + w - 1, 16 + i, white);
            }
        break;
    case Icon::Exclamation:
        for (int y = 3; y < 30; ++y) {
            // The half width grows from 0 at y = 3 to 26 * 14 / 27 = 13 at y = 29, so the base
            // runs from column 2 to column 29.
            int const half = (y - 3) * 14 / 27;
            for (int x = 16 - half - 1; x <= 16 + half; ++x)
                put(x, y, (x == 16 - half - 1 || x == 16 + half || y == 29) ? black : RGB(255, 255, 0));
        }
        glyph(bang, 9, 11, black);
        break;
    case Icon::Question:
        disc(white, RGB(0, 0, 128));
        glyph(question, 9, 11, RGB(0, 0, 128));
        break;
    case Icon::Asterisk:
        disc(white, RGB(0, 0, 128));
        glyph(info, 9, 11, RGB(0, 0, 128));
        break;
    case Icon::None:
        return 0;
    }
    return CreateIcon(0, n, n, 1, 32, mask.data(), colour.data());
}

HICON icon_for(Icon kind)
{
    static HICON icons[5] = {};
    HICON& icon = icons[static_cast<int>(kind)];
    // The cached handle can go stale if somebody destroys the icon, so its type is checked and the
    // icon is painted again when needed.
    if (!icon || GetObjectType(icon) != OBJ_ICON)
        icon = make_icon(kind);
    return icon;
}

Icon icon_of_style(UINT style)
{
    // The icon bits form one number and not separate flags, so the whole masked value is compared:
    // MB_ICONEXCLAMATION contains the bits of both MB_ICONSTOP and MB_ICONQUESTION.
    switch (style & MB_ICONMASK) {
    case MB_ICONSTOP:
        return Icon::Stop;
    case MB_ICONEXCLAMATION:
        return Icon::Exclamation;
    case MB_ICONQUESTION:
        return Icon::Question;
    case MB_ICONINFORMATION:
        return Icon::Asterisk;
    default:
        return Icon::None;
    }
}

struct Button {
    int id;
    char const* text;
};

// The order is the left-to-right order on screen, and the default-button number in the style
// counts along it.
std::vector<Button> buttons_of(UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    // MB_OK and unknown types get a single OK button. The list is therefore never empty, which
    // MessageBox relies on when it indexes the default button.
    default:
        return {{IDOK, "OK"}};
    }
}

// Line breaks as "\n" only: "\r\n", "\n\r" and a lone "\r" all become one break.
std::string normalized(char const* text)
{
    std::string out;
    if (!text)
        return out;
    for (char const* p = text; *p; ++p) {
        if (*p == '\r') {
            if (p[1] == '\n') {
                ++p;
                out += '\n';
            } else if (out.empty() || out.back() != '\n' || p == text || p[-1] != '\n') {
                // A "\r" right after a "\n" adds nothing, so "a\n\rb" becomes "a\nb". In "a\r\rb"
                // the second "\r" follows another "\r", so two breaks result.
                out += '\n';
            }
            continue;
        }
        out += *p;
    }
    return out;
}

BOOL message_box_proc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message != WM_COMMAND)
        return FALSE;
    int id = wParam;
    if (id == IDCANCEL && !GetDlgItem(box, IDCANCEL)) {
        // Esc or Close without a Cancel button: OK when it is the only button.
        bool const only_ok = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDRETRY);
        // Yes/No and Abort/Retry/Ignore have no answer that Esc could stand for, so the command is
        // swallowed and the box stays open.
        if (!only_ok)
            return TRUE;
        id = IDOK;
    }
    // Ids with no control in the box are ignored; otherwise the button's id becomes the result of
    // the dialog.
    if (GetDlgItem(box, id))
        EndDialog(box, id);
    return TRUE;
}

} // namespace

} // namespace platform::dialog::detail

using namespace platform::dialog::detail;

// Measures first, derives the client size from that, adds the frame, creates the controls and then
// runs the modal loop. Returns 0 when the window cannot be made, otherwise what run_modal returns.
// A stale owner handle counts as no owner.
int MessageBox(HWND owner, const char* text, const char* title, UINT style)
{
    if (owner && !IsWindow(owner))
        owner = 0;
    // Climbs from a child window to the first ancestor that is not a child, so the box belongs to
    // a top-level window. Without such an ancestor the owner ends up 0.
    while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD))
        owner = GetParent(owner);
    std::string const body = normalized(text);
    std::string const caption = title ? title : "Error";
    HFONT const font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    Icon const icon = icon_of_style(style);
    std::vector<Button> const buttons = buttons_of(style);

    // A memory context is enough for measuring. It uses the same font that the label and buttons
    // receive below, so the measured sizes fit what they draw.
    HDC const dc = CreateCompatibleDC(0);
    HGDIOBJ const old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SIZE const screen = platform::gdi::GetScreenSize();
    int const max_text = std::max(100, static_cast<int>(screen.cx) * 5 / 8);
    RECT measured{0, 0, max_text, 0};
    // A space stands in for empty text so that there is something to measure. DT_NOPREFIX matches
    // the label's SS_NOPREFIX: an "&" in the message is plain text in both.
    DrawText(dc, body.empty() ? " " : body.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    int button_w = 64;
    for (Button const& b : buttons) {
        RECT r{0, 0, 0, 0};
        DrawText(dc, b.text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
        // All buttons share one width, the widest label plus 16 and at least 64.
        button_w = std::max<int>(button_w, r.right + 16);
    }
    SIZE title_size{};
    GetTextExtentPoint(dc, caption.c_str(), static_cast<int>(caption.size()), &title_size);
    SelectObject(dc, old);
    DeleteDC(dc);

    int const margin = 16;
    int const icon_w = icon == Icon::None ? 0 : GetSystemMetrics(SM_CXICON) + margin;
    int const text_w = measured.right - measured.left;
    int const text_h = std::max<int>(measured.bottom - measured.top, tm.tmHeight);
    int const button_h = tm.tmHeight + 10;
    int const gap = 12;
    int const count = static_cast<int>(buttons.size());
    int const row_w = count * button_w + (count - 1) * gap;
    int const content_h = std::max(text_h, icon == Icon::None ? 0 : GetSystemMetrics(SM_CYICON));
    // The wider of the text and button rows wins. With no icon, text 100 wide and two 64-pixel
    // buttons, that is max(132, 16 + 140 + 16) = 172; the title may widen it further.
    int client_w = std::max(margin + icon_w + text_w + margin, margin + row_w + margin);
    client_w = std::max<int>(client_w, title_size.cx + 48);
    int const client_h = margin + content_h + margin + button_h + margin;

    DWORD const wstyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD ex = WS_EX_DLGMODALFRAME;
    bool const system_modal = (style & MB_MODEMASK) == MB_SYSTEMMODAL;
    if (system_modal)
        ex |= WS_EX_TOPMOST;
    int const probe = 1000;
    RECT const c = platform::wm::ClientRectForStyle(wstyle, ex, false, probe, probe);
    // The frame's thickness is read off a 1000-pixel trial window: a client area from 3 to 997
    // would add 3 + 3 = 6 pixels.
    int const width = client_w + c.left + (probe - c.right);
    int const height = client_h + c.top + (probe - c.bottom);
    // Centred, but a box larger than the screen starts at 0 so that its top left corner stays
    // visible.
    int const x = std::max(0, static_cast<int>(screen.cx - width) / 2);
    int const y = std::max(0, static_cast<int>(screen.cy - height) / 2);
    HINSTANCE const instance = owner ? GetWindowInstance(owner) : 0;
    HWND const box = make_dialog_window(instance, wstyle, ex, RECT{x, y, x + width, y + height}, caption.c_str(),
                                        owner, message_box_proc, font, false);
    if (!box)
        return 0;

    if (icon != Icon::None) {
        // The picture and the label take id 0xFFFF, which no button uses, so GetDlgItem finds only
        // buttons for the ids that message_box_proc asks about.
        HWND const picture = CreateWindow("static", "", WS_CHILD | WS_VISIBLE | SS_ICON, margin,
                                          margin + (content_h - GetSystemMetrics(SM_CYICON)) / 2,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), box,
                                          static_cast<HMENU>(0xFFFF), instance, nullptr);
        SendMessage(picture, STM_SETICON, icon_for(icon), 0);
    }
    HWND const label = CreateWindow("static", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                    margin + icon_w, margin + (content_h - text_h) / 2, text_w + 2, text_h, box,
                                    static_cast<HMENU>(0xFFFF), instance, nullptr);
    SendMessage(label, WM_SETFONT, font, 0);
    // The default-button bits shifted down by 8 give an index from 0. MB_DEFBUTTON3 on an
    // OK/Cancel box gives 2, which is held to 1, the last button.
    int const default_index =
        std::min(count - 1, static_cast<int>((style & MB_DEFMASK) >> 8));
    int bx = (client_w - row_w) / 2;
    int const by = client_h - margin - button_h;
    for (int i = 0; i < count; ++i) {
        DWORD const bstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                             (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND const b = CreateWindow("button", buttons[static_cast<std::size_t>(i)].text, bstyle, bx, by, button_w,
                                    button_h, box, static_cast<HMENU>(buttons[static_cast<std::size_t>(i)].id),
                                    instance, nullptr);
        SendMessage(b, WM_SETFONT, font, 0);
        bx += button_w + gap;
    }
    SendMessage(box, DM_SETDEFID, static_cast<WPARAM>(buttons[static_cast<std::size_t>(default_index)].id), 0);
    initialize_dialog(box, 0);
    // Focus is set after initialize_dialog, so the default button has it whatever initialisation
    // chose.
    if (HWND def = GetDlgItem(box, buttons[static_cast<std::size_t>(default_index)].id))
        SetFocus(def);
    MessageBeep(style & MB_ICONMASK);
    Modality const mode = system_modal                              ? Modality::System
                          : (style & MB_MODEMASK) == MB_TASKMODAL ? Modality::Task
                                                                    : Modality::Owner;
    return run_modal(box, owner, mode, 0);
}
