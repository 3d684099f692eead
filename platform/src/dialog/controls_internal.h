#pragma once
// Shared pieces of the standard controls and the dialog manager.

#include "platform/dialog.h"

#include <cstdint>
#include "wm/wm_internal.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::dialog::detail {

// Per-window state of a control class, made on WM_NCCREATE and dropped on WM_NCDESTROY.
template <class T>
class StateTable {
public:
    T* get(HWND window)
    {
        auto it = m_states.find(window);
        return it == m_states.end() ? nullptr : it->second.get();
    }
    T& make(HWND window) { return *(m_states[window] = std::make_unique<T>()); }
    void drop(HWND window) { m_states.erase(window); }

private:
    std::map<HWND, std::unique_ptr<T>> m_states;
};

// WM_COMMAND to the parent with the control's id and the notification.
void notify(HWND control, WORD code);
// The brush and colours the parent gives for painting the control (WM_CTLCOLOR).
HBRUSH control_colors(HWND control, HDC dc, WORD kind);
// The font a control was given by WM_SETFONT (the system font when none).
HFONT font_of(HWND control);
void set_font(HWND control, HFONT font);
void forget_font(HWND control);
using platform::wm::detail::mnemonic_of;
std::string window_text(HWND window);
// Raised and sunken edges: `light` on the top and left, `dark` on the bottom and right.
void edge(HDC dc, RECT r, int light, int dark);
void dotted_frame(HDC dc, RECT r);
void fill_color(HDC dc, RECT const& r, int system_color);

// The whole click of a button: check boxes and radio buttons change state, then the
// parent gets BN_CLICKED.
void button_click(HWND button);
bool is_push_button(HWND window);
// A push button's default look changes with the focus; repaints those of a dialog.
void refresh_push_buttons(HWND dialog);

// The edit's clipboard text (CF_TEXT); FALSE or none when the clipboard is held by
// another window or holds no text.
bool put_clipboard_text(HWND owner, std::string const& text);
std::optional<std::string> clipboard_text(HWND owner);

// Window procedures of the standard classes.
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combobox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialog_class_proc(HWND, UINT, WPARAM, LPARAM);

constexpr char const* kDialogClass = "#32770";
constexpr char const* kComboListClass = "ComboLBox";

// The scroll-bar control's state for SetScrollPos and its kin.
struct ScrollInfo {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    bool disabled = false;
};
ScrollInfo* scroll_info(HWND scroll_bar);
void redraw_scroll_bar(HWND scroll_bar);
// The vertical bar a control keeps as a child for itself (the multi-line edit's).
HWND own_vertical_bar(HWND window);
void set_own_vertical_bar(HWND window, HWND bar);

// A dialog window without controls yet, at a window rectangle in screen pixels. The
// dialog keeps `font` for its controls (and deletes it at the end when it owns it).
HWND make_dialog_window(HINSTANCE instance, DWORD style, DWORD ex_style, RECT window_rect, const char* caption,
                        HWND owner, DLGPROC procedure, HFONT font, bool owns_font);
// Sends WM_INITDIALOG and gives the first tab stop the focus when the procedure asks.
void initialize_dialog(HWND dialog, LPARAM param);
// Runs a modal dialog that is made and initialised: disables what the mode asks for,
// shows the dialog, loops until it ends, re-enables exactly what it disabled, hands the
// activation back to the owner and destroys the dialog. Returns the result given to
// EndDialog, or `on_quit` when the loop took the quit message.
enum class Modality { Owner, Task, System };
int run_modal(HWND dialog, HWND owner, Modality modality, int on_quit);
bool is_dialog(HWND window);

// The first line (or item) a vertical scroll-bar request asks for, from the current first
// one, a page and the last; nothing for a code that does not move the view.
inline std::optional<int> vertical_scroll_target(WPARAM code, LPARAM lparam, int current, int page, int last)
{
    switch (code) {
    case SB_LINEUP:
        return current - 1;
    case SB_LINEDOWN:
        return current + 1;
    case SB_PAGEUP:
        return current - page;
    case SB_PAGEDOWN:
        return current + page;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return last;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        return static_cast<std::int16_t>(LOWORD(lparam));
    default:
        return std::nullopt;
    }
}

} // namespace platform::dialog::detail
