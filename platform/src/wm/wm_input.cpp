// Input: raw events become mouse and keyboard messages when they are taken from the
// queue; key state, double clicks, capture, focus, activation, cursors and beeps.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::wm::detail {

namespace {

UINT button_key(int button) { return button == 1 ? VK_RBUTTON : button == 2 ? VK_MBUTTON : VK_LBUTTON; }

bool down(std::array<BYTE, 256> const& keys, UINT key) { return keys[key & 0xFF] & 0x80; }

WPARAM mouse_flags(std::array<BYTE, 256> const& keys)
{
    WPARAM flags = 0;
    if (down(keys, VK_LBUTTON))
        flags |= MK_LBUTTON;
    if (down(keys, VK_RBUTTON))
        flags |= MK_RBUTTON;
    if (down(keys, VK_MBUTTON))
        flags |= MK_MBUTTON;
    if (down(keys, VK_SHIFT))
        flags |= MK_SHIFT;
    if (down(keys, VK_CONTROL))
        flags |= MK_CONTROL;
    return flags;
}

// Bit 0x80 is "down" and bit 1 is the toggle, which flips when a key goes from up to down and not
// on auto-repeat. From 0x00, a press gives 0x81, a repeat leaves 0x81, the release gives 0x01, and
// the next press and release give 0x80 and 0x00.
void apply_key(std::array<BYTE, 256>& keys, UINT key, bool pressed)
{
    BYTE& k = keys[key & 0xFF];
    if (pressed) {
        if (!(k & 0x80))
            k ^= 1;
        k |= 0x80;
    } else {
        k &= static_cast<BYTE>(~0x80);
    }
}

// Works from the inside out: client area, caption with its boxes, menu bar, and the border for
// what remains. The frame's thickness is taken from the left edge and used on the other sides.
int hit_test(Window const& w, POINT screen)
{
    RECT const whole = window_screen_rect(w);
    RECT const client = client_screen_rect(w);
    if (contains(client, screen))
        return HTCLIENT;
    int const frame = client_in_window(w).left;
    int y = whole.top + frame;
    if ((w.style & WS_CAPTION) == WS_CAPTION) {
        int const caption = GetSystemMetrics(SM_CYCAPTION);
        if (screen.y >= y && screen.y < y + caption) {
            // With a caption of 20, a frame of 4 and a window from x 100 to 300, the box is 19
            // wide: the system menu covers 104 to 122 and the minimize box 277 to 295.
            int const box = caption - 1;
            if ((w.style & WS_SYSMENU) && screen.x >= whole.left + frame && screen.x < whole.left + frame + box)
                return HTSYSMENU;
            if ((w.style & WS_MINIMIZEBOX) && screen.x >= whole.right - frame - box && screen.x < whole.right - frame)
                return HTMINBUTTON;
            return HTCAPTION;
        }
        y += caption;
    }
    // By now y lies below the caption, if there is one, so the menu bar is tested against the rows
    // after it.
    if (!(w.style & WS_CHILD) && w.menu && screen.y >= y && screen.y < y + GetSystemMetrics(SM_CYMENU))
        return HTMENU;
    return HTBORDER;
}

// A top-level window that no longer exists counts as disabled, so its input is dropped.
bool top_disabled(HWND window)
{
    Window const* top = find(top_level_of(window));
    return !top || (top->style & WS_DISABLED);
}

} // namespace

// Reads the state as it was before the event; commit_input makes the changes afterwards. A dropped
// result must still be committed, since key and button states follow dropped events too.
Translated translate_input(host::InputEvent const& event)
{
    using Kind = host::InputEvent::Kind;
    auto& s = state();
    Translated t;
    t.msg.time = event.time;
    t.msg.pt = s.cursor_pos;
    if (event.kind == Kind::Char) {
        // Keyboard input falls back to the active window when nothing has the focus.
        HWND const target = s.focus ? s.focus : s.active;
        if (s.consumed_chars || !find(target) || event.key == 0 || event.key > 0xFF) {
            t.drop = true;
            return t;
        }
        t.window = target;
        t.msg.hwnd = target;
        t.msg.message = WM_CHAR;
        t.msg.wParam = static_cast<WPARAM>(event.key);
        t.msg.lParam = MAKELONG(1, 0);
        return t;
    }
    if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp) {
        HWND const target = s.focus ? s.focus : s.active;
        bool const pressed = event.kind == Kind::KeyDown;
        // A release of the consumed key is swallowed, and so is a key-down while the key is still
        // held, which is an auto-repeat. A key-down after it went up is a new keystroke and
        // passes.
        bool const consumed = s.consumed_key != 0 && event.key == s.consumed_key &&
                              (!pressed || down(s.key_state, event.key));
        if (consumed || !find(target)) {
            t.drop = true;
            return t;
        }
        // The press of Alt is not in key_state yet and is added by hand. Its release still finds
        // Alt down there, so that also becomes a system key message.
        bool const alt = down(s.key_state, VK_MENU) || (pressed && event.key == VK_MENU);
        // F10 and keys typed without a focus window use the system messages as well, but without
        // the 0x2000 bit, which stands for Alt alone.
        bool const sys = alt || event.key == VK_F10 || s.focus == 0;
        bool const was_down = down(s.key_state, event.key);
        // For Alt+F the first press gives 0x2000, a repeat 0x6000 and the release 0xE000, the key
        // having been down before it.
        WORD high = 0;
        if (alt)
            high |= 0x2000;
        if (was_down)
            high |= 0x4000;
        if (!pressed)
            high |= 0x8000;
        t.window = target;
        t.msg.hwnd = target;
        t.msg.message = pressed ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        t.msg.wParam = static_cast<WPARAM>(event.key);
        t.msg.lParam = MAKELONG(1, high);
        return t;
    }

    t.msg.pt = event.point;
    if (event.kind == Kind::Wheel) {
        // The wheel goes to the window under the pointer, regardless of focus and capture.
        HWND const under = WindowFromPoint(event.point);
        if (!find(under) || top_disabled(under) || event.wheel == 0) {
            t.drop = true;
            return t;
        }
        // The clamp keeps the product within 16 bits: 100 notches make 12000, while 274 would make
        // 32880 and overflow.
        int const delta = std::clamp(event.wheel, -100, 100) * WHEEL_DELTA;
        t.window = under;
        t.msg.hwnd = under;
        t.msg.message = WM_MOUSEWHEEL;
        t.msg.wParam = static_cast<WPARAM>(static_cast<std::int16_t>(delta));
        t.msg.lParam = MAKELONG(static_cast<WORD>(event.point.x), static_cast<WORD>(event.point.y));
        return t;
    }
    HWND const target = s.capture ? s.capture : WindowFromPoint(event.point);
    Window const* w = find(target);
    // A captured window gets the mouse even when its top-level window is disabled; without capture
    // such events are dropped.
    if (!w || (!s.capture && top_disabled(target))) {
        t.drop = true;
        return t;
    }
    t.window = target;
    // Under capture everything counts as client area, so the holder gets plain mouse messages in
    // its own coordinates even from outside its edges.
    int const hit = s.capture ? HTCLIENT : hit_test(*w, event.point);
    // The event's own button is applied to a copy, so a button-down message lists that button
    // among its flags and a button-up message does not. The real state waits for commit_input.
    auto keys = s.key_state;
    if (event.kind != Kind::MouseMove)
        apply_key(keys, button_key(event.button), event.kind == Kind::ButtonDown);
    UINT message = WM_MOUSEMOVE;
    if (event.kind == Kind::ButtonDown) {
        message = event.button == 1 ? WM_RBUTTONDOWN : event.button == 2 ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        ClickTracker const& last = s.last_click;
        int const cx = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
        int const cy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        // The class must ask for double clicks, and the second press must match the first in
        // window, button, time and place. At a limit of 500 ms, presses at 1000 and 1400 pair up,
        // those at 1000 and 1501 do not. The unsigned subtraction also holds when the clock wraps.
        if ((w->cls->style & CS_DBLCLKS) && hit == HTCLIENT && last.valid && last.window == target &&
            last.button == event.button && event.time - last.time <= s.double_click_time &&
            std::abs(event.point.x - last.point.x) <= cx && std::abs(event.point.y - last.point.y) <= cy)
            message += 2; // the double-click message follows the button-down one
    } else if (event.kind == Kind::ButtonUp) {
        message = event.button == 1 ? WM_RBUTTONUP : event.button == 2 ? WM_MBUTTONUP : WM_LBUTTONUP;
    }
    t.msg.hwnd = target;
    if (hit == HTCLIENT) {
        POINT const origin = client_origin(*w);
        int const x = event.point.x - origin.x;
        int const y = event.point.y - origin.y;
        t.msg.message = message;
        t.msg.wParam = mouse_flags(keys);
        // Coordinates can be negative under capture: a pointer at 97 over a client origin of 100
        // gives -3, stored as 0xFFFD, so the reader must extend the sign.
        t.msg.lParam = MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(x)),
                                static_cast<WORD>(static_cast<std::int16_t>(y)));
    } else {
        // Non-client messages lie in the same order as the client ones: WM_LBUTTONDOWN 0x201 minus
        // 0x200 plus 0xA0 is 0xA1, WM_NCLBUTTONDOWN. They carry the hit code and screen
        // coordinates.
        t.msg.message = static_cast<UINT>(message - WM_MOUSEMOVE + WM_NCMOUSEMOVE);
        t.msg.wParam = static_cast<WPARAM>(hit);
        t.msg.lParam = MAKELONG(static_cast<WORD>(event.point.x), static_cast<WORD>(event.point.y));
    }
    return t;
}

// Expects the translation made from the same event just before. State changes come first, then the
// steps that send messages, during which windows may vanish.
void commit_input(host::InputEvent const& event, Translated const& t)
{
    using Kind = host::InputEvent::Kind;
    auto& s = state();
    if (event.kind == Kind::Char)
        return;
    if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp) {
        bool const pressed = event.kind == Kind::KeyDown;
        // Auto-repeat of Alt keeps the flag as it was; a press of another key clears it. A release
        // leaves it alone for DefWindowProc to test on WM_SYSKEYUP.
        if (pressed)
            s.alt_alone = event.key == VK_MENU && (!down(s.key_state, VK_MENU) || s.alt_alone);
        if (pressed && !(event.key == s.consumed_key && down(s.key_state, event.key))) {
            // A new keystroke: what it types is its own.
            s.consumed_chars = false;
            if (event.key == s.consumed_key)
                s.consumed_key = 0; // the release of the consumed one never came
        } else if (!pressed && event.key == s.consumed_key) {
            s.consumed_key = 0;
        }
        // Comes last, because the tests above need to know whether the key was down before this
        // event.
        apply_key(s.key_state, event.key, pressed);
        return;
    }
    if (event.kind == Kind::ButtonDown) {
        s.alt_alone = false;
        s.consumed_chars = false;
    }
    s.cursor_pos = event.point;
    if (event.kind == Kind::Wheel)
        return;
    // Done before the drop test; otherwise a button released over a disabled window would stay
    // down in key_state.
    if (event.kind != Kind::MouseMove)
        apply_key(s.key_state, button_key(event.button), event.kind == Kind::ButtonDown);
    if (t.drop)
        return;
    // Noted before activation, whose message handlers may take or release the capture.
    bool const captured = s.capture != 0;
    if (event.kind == Kind::ButtonDown) {
        bool const dbl = t.msg.message == WM_LBUTTONDBLCLK || t.msg.message == WM_RBUTTONDBLCLK ||
                         t.msg.message == WM_MBUTTONDBLCLK;
        // A double click ends the pair, so a quick third press counts as a new first click and a
        // fourth can double again.
        if (dbl)
            s.last_click.valid = false;
        else
            s.last_click = ClickTracker{t.window, event.button, event.time, event.point, true};
        // A click on a child activates its top-level window, unless that is active already, the
        // clicked window is disabled or WS_EX_NOACTIVATE forbids it.
        HWND const top = top_level_of(t.window);
        Window const* top_window = find(top);
        if (top && top != s.active && IsWindowEnabled(t.window) && top_window &&
            !(top_window->ex_style & WS_EX_NOACTIVATE))
            activate(top, WA_CLICKACTIVE);
    }
    // Looked up again, since activation sends messages and a handler may have destroyed the
    // window.
    if (!captured && find(t.window)) {
        bool const client = t.msg.message >= WM_MOUSEFIRST && t.msg.message <= WM_MOUSELAST;
        // translate_input left the hit code in wParam for non-client messages; client messages
        // carry key flags there instead.
        WORD const hit = client ? static_cast<WORD>(HTCLIENT) : static_cast<WORD>(t.msg.wParam);
        send(t.window, WM_SETCURSOR, t.window, MAKELONG(hit, static_cast<WORD>(t.msg.message)));
    }
}

// Touches async_keys alone, which GetAsyncKeyState reads; key_state moves on separately in
// commit_input.
void update_async_state(host::InputEvent const& event)
{
    using Kind = host::InputEvent::Kind;
    auto& keys = state().async_keys;
    switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
        apply_key(keys, event.key, event.kind == Kind::KeyDown);
        break;
    case Kind::ButtonDown:
    case Kind::ButtonUp:
        apply_key(keys, button_key(event.button), event.kind == Kind::ButtonDown);
        break;
    case Kind::MouseMove:
    case Kind::Char:
    case Kind::Wheel:
        break;
    }
}

void consume_keystroke(UINT key)
{
    auto& s = state();
    s.consumed_key = key;
    s.consumed_chars = true;
}

// Accepts a child and acts on its top-level window; 0 leaves no window active. Returns the window
// that was active before, or 0 if the given one does not exist.
HWND activate(HWND window, WPARAM how)
{
    auto& s = state();
    if (window) {
        window = top_level_of(window);
        if (!find(window))
            return 0;
    }
    HWND const old = s.active;
    if (old == window)
        return old;
    // Set before any message goes out, so handlers see the new active window and a nested call for
    // the same one returns at once.
    s.active = window;
    if (Window* o = find(old)) {
        o->frame_dirty = true;
        send(old, WM_ACTIVATE, WA_INACTIVE,
             MAKELONG(window, static_cast<WORD>(IsIconic(old) ? 1 : 0)));
    }
    // The old window's handler may have destroyed the new one or activated another, in which case
    // the rest is skipped.
    if (window && find(window) && s.active == window) {
        // Raises the window without moving or sizing it; SWP_NOACTIVATE keeps this from activating
        // it again.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (Window* n = find(window))
            n->frame_dirty = true;
        send(window, WM_ACTIVATE, how, MAKELONG(old, static_cast<WORD>(IsIconic(window) ? 1 : 0)));
    }
    // Tested after WM_ACTIVATE, whose default handling may already have moved the focus. A focus
    // still left in another top-level window is taken away.
    if (s.focus && top_level_of(s.focus) != s.active)
        SetFocus(0);
    return old;
}

HCURSOR add_cursor(Cursor const& cursor)
{
    auto& s = state();
    HANDLE h = s.next_cursor++;
    s.cursors.emplace(h, cursor);
    return h;
}

// The pointer leads into the map and stays good while that entry exists, even as other cursors are
// added.
Cursor const* find_cursor(HCURSOR cursor)
{
    auto& cursors = state().cursors;
    auto it = cursors.find(cursor);
    return it == cursors.end() ? nullptr : &it->second;
}

// "&&" stands for a plain ampersand and is skipped as a pair: "Save && &Exit" gives 'E'. An
// ampersand at the very end has no letter after it and gives 0.
char mnemonic_of(std::string const& text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The cast to unsigned char is required, as toupper is undefined for negative values other
        // than EOF.
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

} // namespace platform::wm::detail

using namespace platform::wm::detail;

std::int16_t GetKeyState(int virtual_key)
{
    BYTE const k = state().key_state[static_cast<std::size_t>(virtual_key) & 0xFF];
    // A key that is down makes the result negative and the toggle is its lowest bit: a state of
    // 0x81 gives 0xFF81, which is -127.
    return static_cast<std::int16_t>(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

std::int16_t GetAsyncKeyState(int virtual_key)
{
    BYTE const k = state().async_keys[static_cast<std::size_t>(virtual_key) & 0xFF];
    return static_cast<std::int16_t>((k & 0x80) ? 0x8000 : 0);
}

// Activates the window's top-level window first if needed, then moves the focus and tells both
// sides. Returns the former holder; 0 can also mean that the window does not exist or vanished on
// the way.
HWND SetFocus(HWND window)
{
    auto& s = state();
    if (window && !find(window))
        return 0;
    if (window == s.focus)
        return s.focus;
    if (window) {
        HWND const top = top_level_of(window);
        if (top != s.active)
            activate(top, WA_ACTIVE);
        if (!find(window))
            return 0;
    }
    // Read after the activation, because the default WM_ACTIVATE handling sets the focus to the
    // top-level window. When a child is wanted, that window is then the one losing it.
    HWND const old = s.focus;
    if (old == window)
        return old;
    s.focus = window;
    if (old && find(old))
        send(old, WM_KILLFOCUS, window, 0);
    // The WM_KILLFOCUS handler may have moved the focus or destroyed the window; then no
    // WM_SETFOCUS is sent.
    if (window && s.focus == window && find(window))
        send(window, WM_SETFOCUS, old, 0);
    return old;
}

HWND GetFocus() { return state().focus; }

HWND SetActiveWindow(HWND window) { return activate(window, WA_ACTIVE); }

HWND GetActiveWindow() { return state().active; }

HWND SetCapture(HWND window)
{
    auto& s = state();
    HWND const old = s.capture;
    // An unknown window, 0 included, leaves the capture where it is; ReleaseCapture is the way to
    // give it up.
    if (find(window))
        s.capture = window;
    return old;
}

void ReleaseCapture() { state().capture = 0; }

HWND GetCapture() { return state().capture; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = state().cursor_pos;
    return TRUE;
}

UINT GetDoubleClickTime() { return state().double_click_time; }
// Zero restores the default of 500 ms.
void SetDoubleClickTime(UINT ms) { state().double_click_time = ms ? ms : 500; }

HCURSOR SetCursor(HCURSOR cursor)
{
    auto& s = state();
    HCURSOR const old = s.current_cursor;
    // The host hears of real changes alone, so setting the same cursor on each mouse move costs
    // nothing there.
    if (cursor != old) {
        s.current_cursor = cursor;
        platform::host::CurrentHost().cursor_changed(cursor);
    }
    return old;
}

HCURSOR GetCursor() { return state().current_cursor; }

int ShowCursor(BOOL show)
{
    auto& s = state();
    // Calls add up: two hides need two shows to return to the same count.
    s.cursor_show_count += show ? 1 : -1;
    return s.cursor_show_count;
}

BOOL MessageBeep(UINT type)
{
    platform::host::CurrentHost().beep(type);
    return TRUE;
}
