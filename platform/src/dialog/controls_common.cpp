// What the standard controls share: notifications, colours, fonts, edges, the
// clipboard's text, and the registration of the standard classes.
#include "dialog/controls_internal.h"

#include "platform/clipboard.h"
#include "platform/memory.h"
#include "wm/wm_internal.h"

#include <cstring>

namespace platform::dialog::detail {

namespace {

// Holds only handles. The fonts belong to whoever created them and are not deleted here.
std::map<HWND, HFONT>& fonts()
{
    static std::map<HWND, HFONT> table;
    return table;
}

} // namespace

// Packs the control's id in wParam, its handle in the low word of lParam and the code in the high
// word. The parent's handler may destroy the control, so callers should not count on it
// afterwards.
void notify(HWND control, WORD code)
{
    HWND const parent = GetParent(control);
    if (parent && IsWindow(control))
        SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(control)), MAKELONG(control, code));
}

HBRUSH control_colors(HWND control, HDC dc, WORD kind)
{
    HWND const parent = GetParent(control);
    // The parent may set the colours in the device context and return a brush. With no parent or
    // no brush, the default handling supplies both.
    auto brush = static_cast<HBRUSH>(parent ? SendMessage(parent, WM_CTLCOLOR, dc, MAKELONG(control, kind)) : 0);
    if (!brush) {
        brush = static_cast<HBRUSH>(DefWindowProc(control, WM_CTLCOLOR, dc, MAKELONG(control, kind)));
    }
    return brush;
}

HFONT font_of(HWND control)
{
    auto it = fonts().find(control);
    // The font may have been deleted while the control still refers to it, so the handle is
    // checked on each use and the system font takes over if it is no longer a font.
    if (it != fonts().end() && GetObjectType(it->second) == OBJ_FONT)
        return it->second;
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void set_font(HWND control, HFONT font)
{
    if (font)
        fonts()[control] = font;
    else
        fonts().erase(control);
}

// Without this the entry would stay behind, and a later window given the same handle would inherit
// the font.
void forget_font(HWND control) { fonts().erase(control); }

std::string window_text(HWND window)
{
    int const n = GetWindowTextLength(window);
    // One extra character leaves room for the terminator that GetWindowText writes. The string is
    // then cut to the length actually copied, which may be shorter than announced.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    int const got = GetWindowText(window, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

void fill_color(HDC dc, RECT const& r, int system_color)
{
    // A system colour index plus one stands for a brush in FillRect, so there is nothing to create
    // or delete.
    FillRect(dc, &r, static_cast<HBRUSH>(system_color + 1));
}

// The light lines stop one pixel short, so the dark lines own the top right and bottom left
// corners. Swapping the two colours gives a sunken edge.
void edge(HDC dc, RECT r, int light, int dark)
{
    fill_color(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, light);
    fill_color(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, light);
    fill_color(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    fill_color(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

void dotted_frame(HDC dc, RECT r)
{
    COLORREF const color = GetSysColor(COLOR_WINDOWFRAME);
    // Every second pixel is set, counted from the left edge: a frame from 0 to 10 gets dots at 0,
    // 2, 4, 6 and 8. Right and bottom are exclusive, hence the minus one.
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, color);
        SetPixel(dc, x, r.bottom - 1, color);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, color);
        SetPixel(dc, r.right - 1, y, color);
    }
}

bool put_clipboard_text(HWND owner, std::string const& text)
{
    if (!OpenClipboard(owner))
        return false;
    // The old contents are gone from here on, even if storing the new text fails.
    EmptyClipboard();
    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
    bool ok = false;
    if (block) {
        if (auto* p = static_cast<char*>(GlobalLock(block))) {
            std::memcpy(p, text.c_str(), text.size() + 1);
            GlobalUnlock(block);
            // On success the clipboard owns the block and it must not be freed here. On failure it
            // is still ours and is released below.
            ok = SetClipboardData(CF_TEXT, block) != 0;
        }
        if (!ok)
            GlobalFree(block);
    }
    CloseClipboard();
    return ok;
}

// No value means that the clipboard could not be opened or held no readable text, which differs
// from an empty string.
std::optional<std::string> clipboard_text(HWND owner)
{
    if (!OpenClipboard(owner))
        return std::nullopt;
    std::optional<std::string> out;
    if (HANDLE const data = GetClipboardData(CF_TEXT)) {
        auto const* p = static_cast<char const*>(GlobalLock(data));
        if (p) {
            DWORD const size = GlobalSize(data);
            // The length is bounded by the block's size, as another program may have stored text
            // without a terminator. The copy is made before the block is unlocked.
            out = std::string(p, strnlen(p, size));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

} // namespace platform::dialog::detail

namespace platform::wm::detail {

// The standard classes, registered the first time any class is looked up.
void ensure_system_classes()
{
    static bool done = false;
    if (done)
        return;
    // Set before the loop, so a class lookup made during registration returns at once instead of
    // starting over.
    done = true;
    using namespace platform::dialog::detail;
    struct Entry {
        char const* name;
        WNDPROC proc;
        UINT style;
        char const* cursor;
    };
    // The combo box's list uses the list box procedure under its own class name, which lets it
    // have CS_SAVEBITS as a popup.
    Entry const entries[] = {
        {"button", button_proc, CS_PARENTDC, IDC_ARROW},
        {"static", static_proc, CS_PARENTDC, IDC_ARROW},
        {"edit", edit_proc, CS_DBLCLKS, IDC_IBEAM},
        {"listbox", listbox_proc, CS_DBLCLKS, IDC_ARROW},
        {"combobox", combobox_proc, CS_DBLCLKS, IDC_ARROW},
        {kComboListClass, listbox_proc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW},
        {"scrollbar", scrollbar_proc, CS_DBLCLKS, IDC_ARROW},
        {kDialogClass, dialog_class_proc, CS_SAVEBITS, IDC_ARROW},
    };
    for (Entry const& e : entries) {
        WNDCLASS wc;
        wc.style = e.style;
        wc.lpfnWndProc = e.proc;
        wc.cbWndExtra = 0;
        wc.hCursor = LoadCursor(0, e.cursor);
        // With no class brush the default erase paints nothing, so the background is left to each
        // window procedure.
        wc.hbrBackground = 0;
        wc.lpszClassName = e.name;
        platform::wm::RegisterSystemClass(&wc);
    }
}

} // namespace platform::wm::detail
