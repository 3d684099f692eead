#pragma once
// The window manager's state. Everything here belongs to the user-interface thread,
// except the Queue, which has its own lock because any thread may post.

#include "platform/host.h"
#include "platform/user.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::wm::detail {

[[noreturn]] void fail(char const* what);
#define WM_VERIFY(condition, what)                                                                                   \
    do {                                                                                                             \
        if (!(condition))                                                                                            \
            ::platform::wm::detail::fail(what);                                                                      \
    } while (false)

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int class_extra = 0;
    int window_extra = 0;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    std::string menu_name;
    bool global = false;
    bool system = false;
    int window_count = 0;
};

struct Window {
    HWND handle = 0;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    HINSTANCE instance = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string text;
    HWND parent = 0; // child windows
    HWND owner = 0;  // top-level windows
    std::vector<HWND> children; // z-order, first on top
    RECT rect{};     // in the parent's client coordinates (screen for top-level windows)
    RECT restored{}; // the place before minimizing or maximizing
    WORD id = 0;
    HMENU menu = 0;
    std::vector<BYTE> extra;
    RECT update{}; // client coordinates; empty: nothing to paint
    bool update_erase = false;
    bool frame_dirty = false;
    bool destroying = false;
};

struct Timer {
    HWND window = 0;
    UINT id = 0;
    DWORD interval = 0;
    DWORD due = 0;
    TIMERPROC proc = nullptr;
};

struct Caret {
    HWND window = 0;
    int width = 0;
    int height = 0;
    POINT pos{};
    int hide_count = 1; // shown while 0
    bool drawn = false;
    DWORD phase_start = 0;
};

struct Cursor {
    WORD system_id = 0; // IDC_ number, or 0 for a resource cursor
    HICON image = 0;
    int hot_x = 0;
    int hot_y = 0;
};

struct ClickTracker {
    HWND window = 0;
    int button = -1;
    DWORD time = 0;
    POINT point{};
    bool valid = false;
};

struct State {
    std::map<HWND, std::unique_ptr<Window>> windows;
    HWND last_handle = 0x100;
    std::vector<HWND> top_levels; // z-order, first on top; topmost windows first
    std::vector<std::shared_ptr<WindowClass>> classes;
    HWND active = 0;
    HWND focus = 0;
    HWND capture = 0;
    std::vector<Timer> timers;
    UINT next_free_timer = 0x7F00;
    Caret caret;
    UINT caret_blink = 530;
    std::map<HANDLE, Cursor> cursors;
    HANDLE next_cursor = 0x20;
    HCURSOR current_cursor = 0;
    int cursor_show_count = 0;
    std::array<BYTE, 256> key_state{}; // bit 0x80 down, bit 1 toggled (as of the last message)
    std::array<BYTE, 256> async_keys{};
    POINT cursor_pos{};
    ClickTracker last_click;
    UINT double_click_time = 500;
    int dispatch_depth = 0;
    int send_depth = 0;
    MSG last_message{};
    std::map<std::string, UINT> atoms; // upper-case name -> number
    UINT next_atom = 0xC000;
    MenuBarPainter menu_bar_painter = nullptr;
    MenuTracker menu_tracker = nullptr;
    bool alt_alone = false; // Alt went down and nothing else was pressed since
    // The keystroke whose key-down a menu took to end itself: its auto-repeats, its
    // release and the characters it types (until another key goes down) go nowhere.
    UINT consumed_key = 0;
    bool consumed_chars = false;
    std::vector<DestroyObserver> destroy_observers;
    HBRUSH ctlcolor_brushes[2] = {0, 0};
};

State& state();
Window* find(HWND handle);

struct Scheduled {
    int id = 0;
    DWORD time = 0;
    std::function<void()> callback;
};

struct Queue {
    std::mutex mutex;
    std::deque<MSG> posted;
    std::deque<host::InputEvent> input;
    bool quit = false;
    int quit_code = 0;
    std::vector<Scheduled> scheduled;
    int next_scheduled = 1;
    int outside_sources = 0;
};
Queue& queue();

// Geometry.
bool rect_empty(RECT const& r);
RECT intersect(RECT const& a, RECT const& b);
RECT unite(RECT const& a, RECT const& b);
RECT offset(RECT r, int dx, int dy);
bool contains(RECT const& r, POINT p);
// The client rectangle in window coordinates.
RECT client_in_window(Window const& w);
// Screen position of the window's top-left corner and of its client area's.
POINT window_origin(Window const& w);
POINT client_origin(Window const& w);
RECT window_screen_rect(Window const& w);
RECT client_screen_rect(Window const& w);
bool visible_chain(Window const& w);
// What of a screen rectangle of the window is not covered (by windows above it, by its
// ancestors' edges, and by its own children when `clip_children`).
std::vector<RECT> visible_parts(Window const& w, RECT screen_area, bool clip_children);
void subtract(std::vector<RECT>& parts, RECT const& cut);
HWND top_level_of(HWND window);
// Makes a screen area show again: the desktop is repainted there at once and every
// window over it gets it added to its update region (with erasing) and its frame redrawn.
void expose(RECT screen_area);
// The whole window (and its descendants) to be repainted.
void invalidate_all(HWND window);
void mark_screen_changed();

// Messages.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void drop_window_messages(HWND window);
void drop_window_timers(HWND window);
DWORD now();
// Runs the device callbacks whose time has come.
void run_due_callbacks();
// Runs the callbacks of watched descriptors that became readable (user-interface thread).
void run_ready_descriptors();
// The earliest time at which something could arrive for a loop with that filter: a
// timer the filter lets through, or a device callback.
std::optional<DWORD> next_deadline(HWND filter, UINT first, UINT last);
bool on_ui_thread();
// The character a key gives with or without Shift (0: none), on the US layout.
char char_for_key(UINT key, bool shift);
// The key that types `c` on that layout, setting `shift` when Shift must be held; 0 when
// no key types it. The number pad is left out.
UINT key_for_char(char c, bool& shift);

// Painting.
HDC make_dc(Window const& w, bool whole_window, RECT const* clip_client);
void paint_frame(HWND window);
void caret_hide_for_paint(HWND window);
void caret_show_after_paint(HWND window);
void caret_tick();
// Takes the caret off the screen while a window it lies in moves or hides.
void caret_undraw_in(HWND window);
bool in_subtree(HWND root, HWND window);
void caret_reset();

// Input.
struct Translated {
    HWND window = 0;
    MSG msg{};
    bool drop = false;
};
// What the raw event would become now (no state changes).
Translated translate_input(host::InputEvent const& event);
// Applies the event's effects (key state, cursor position, double-click tracking,
// activation on a click, WM_SETCURSOR) once it is taken from the queue.
void commit_input(host::InputEvent const& event, Translated const& translated);
void update_async_state(host::InputEvent const& event);
// The rest of the keystroke of `key`, whose key-down was just taken, reaches no window.
void consume_keystroke(UINT key);

// Focus and activation after a window disappears.
void window_going(HWND window);

HCURSOR add_cursor(Cursor const& cursor);
Cursor const* find_cursor(HCURSOR cursor);
HWND activate(HWND window, WPARAM how);
void draw_frame(HWND window);

// The upper-cased mnemonic of a menu item's or a control's text (the letter after a single
// "&"), 0 when none.
char mnemonic_of(std::string const& text);

void reset_classes();
void ensure_system_classes();
std::shared_ptr<WindowClass> find_class(HINSTANCE instance, std::string const& name);

} // namespace platform::wm::detail
