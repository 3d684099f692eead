#pragma once
// The host the window manager runs on: its clock, its input, the presentation of the
// screen, cursors and beeps. The headless host keeps the screen in memory, runs a virtual
// clock that jumps to the next due timer or device deadline whenever the queue is idle
// (so nothing ever sleeps), takes scripted input and writes PNG snapshots.

#include "platform/user.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

struct InputEvent {
    // Char: a typed character (1..255) that becomes WM_CHAR for the focus, from a host
    // whose desktop composes text itself (see Host::types_text).
    // Wheel: the wheel turned `wheel` notches (positive away from the user) at `point`.
    enum class Kind { MouseMove, ButtonDown, ButtonUp, KeyDown, KeyUp, Char, Wheel };
    Kind kind = Kind::MouseMove;
    POINT point{};  // screen coordinates (mouse events)
    int button = 0; // 0 left, 1 right, 2 middle
    UINT key = 0;   // virtual key (key events), character (Char)
    DWORD time = 0;
    int wheel = 0;  // notches (Wheel)
};

class Host {
public:
    virtual ~Host() = default;
    // Milliseconds since the host started.
    virtual DWORD now() = 0;
    // Called on the user-interface thread when the queue is idle: returns once `deadline`
    // has come (none: when woken). `wakeable` tells whether anything outside the queue
    // could still post (another thread); when it is false and there is no deadline,
    // nothing can ever arrive and the host must fail loudly instead of waiting.
    virtual void wait(std::optional<DWORD> deadline, bool wakeable) = 0;
    // From any thread: a message was posted or input arrived.
    virtual void wake() = 0;
    // Pixels of the screen changed (or top-level windows moved, appeared or went).
    virtual void screen_changed() {}
    virtual void cursor_changed(HCURSOR) {}
    virtual void beep(UINT) {}
    // Called on the user-interface thread whenever a loop looks for a message, so that a
    // host with a real desktop takes its events and shows the screen even while the
    // program is busy and never waits.
    virtual void poll() {}
    // True when the host delivers printable characters as Char events of its own (the
    // desktop's keyboard layout and input method); TranslateMessage then makes WM_CHAR
    // only for control characters, and WM_SYSCHAR as before.
    virtual bool types_text() const { return false; }
};

// Installs the host (nullptr: a headless host of the layer's own). The host must outlive
// its use. Timers keep their due times, so a new host's clock should not run behind.
void SetHost(Host* host);
Host& CurrentHost();
// Wakes the installed host's wait; callable from any thread. With no host installed (the
// program has not made one yet, or is ending and has taken it down) nothing is waiting,
// and nothing happens.
void WakeCurrentHost();

// The icon the desktop shows for every top-level window of the program (in title bars,
// the task bar and the window switcher); 0: each window's class icon, if any.
void SetProgramIcon(HICON icon);
HICON ProgramIcon();

// The host a program starts on: the headless host when the setting VELMORA_HEADLESS is
// "1" (tests, machines without a desktop), else the desktop host, which shows every
// top-level window as a window of the user's desktop. It is installed as the current
// host and must outlive the windows. nullptr, with the reason written to `error` (or to
// standard error when `error` is null), when no desktop can be reached and the headless
// host was not asked for.
std::unique_ptr<Host> StartDesktopOrHeadless(std::string* error = nullptr);
// The desktop host alone; nullptr with the reason in `error` when no display is there.
std::unique_ptr<Host> StartDesktop(std::string* error);

// Hands an input event to the window manager (any thread).
void PostInput(InputEvent const& event);

// Device deadlines: `callback` runs on the user-interface thread, from within a message
// loop, once the clock has reached `time` (the virtual clock jumps to it when the queue
// is idle). Any thread may schedule. Returns an id for CancelCallback.
int ScheduleCallback(DWORD time, std::function<void()> callback);
void CancelCallback(int id);
// Something outside the queue (a real device thread) may post from now on; the counted
// scope ends with EndOutsideSource. While one is open, an idle loop waits instead of failing.
void BeginOutsideSource();
void EndOutsideSource();

// A file descriptor whose readiness the message loops wait for, together with their
// queue: when `fd` becomes readable, `ready` runs on the user-interface thread from within
// a loop that looks for a message (never from another thread, never inside another
// `ready`). The descriptor is then watched again. While any descriptor is watched an idle
// loop waits instead of failing. Returns an id for UnwatchDescriptor; ready must not be
// empty.
int WatchDescriptor(int fd, std::function<void()> ready);
void UnwatchDescriptor(int id);

// The message written when a loop waits with nothing that could wake it, naming what
// the queue holds and the windows that exist.
std::string DescribeDeadlock();

class HeadlessHost final : public Host {
public:
    // Installs itself as the host, with a screen of the given size; the clock starts at 0.
    explicit HeadlessHost(int screen_width = 1024, int screen_height = 768);
    ~HeadlessHost() override;
    HeadlessHost(HeadlessHost const&) = delete;
    HeadlessHost& operator=(HeadlessHost const&) = delete;

    DWORD now() override;
    void wait(std::optional<DWORD> deadline, bool wakeable) override;
    void wake() override;
    void cursor_changed(HCURSOR cursor) override { m_cursor = cursor; }
    void beep(UINT type) override { m_beeps.push_back(type); }
    bool types_text() const override { return m_types_text; }
    // Typing as a desktop does: a key pressed with `key` or `type` that gives a printable
    // character without Control or Alt also sends that character, as an event of its own
    // between the key's down and up (off by default: TranslateMessage makes it).
    void type_text_as_desktop(bool on) { m_types_text = on; }

    // The clock: moves it forward (running the device callbacks that fall due) without
    // dispatching any message.
    void advance(DWORD ms);

    // Message loops for tests. `pump` dispatches (with translation) everything that is
    // available now without moving the clock; `run_for` does the same while the clock
    // runs `ms` further, jumping from deadline to deadline. Both stop at the quit message
    // and leave it pending; they return false then.
    bool pump();
    bool run_for(DWORD ms);

    // Scripted input in screen coordinates; `at` turns a window's client point into one.
    // Each event is stamped with the current time; nothing is dispatched until a loop runs.
    static POINT at(HWND window, int x, int y);
    void move(POINT to);
    void press(int button = 0);
    void release(int button = 0);
    void click(POINT where, int button = 0);
    void double_click(POINT where, int button = 0);
    // Press at `from`, `steps` moves to `to`, release.
    void drag(POINT from, POINT to, int steps = 4);
    // The pointer to `where`, then the wheel turned `notches` (positive away from the user).
    void wheel(POINT where, int notches);
    void key_down(UINT key);
    void key_up(UINT key);
    // Press and release, with `repeats` auto-repeated key-downs in between.
    void key(UINT key, int repeats = 0);
    // Keys for each character (letters, digits, blanks, punctuation, Tab, Return), with
    // Shift where the character needs it.
    void type(std::string_view text);

    // PNG snapshots of the screen or of a window's rectangle on it. FALSE on failure.
    bool snapshot_screen(char const* path);
    bool snapshot_window(HWND window, char const* path, bool client_only = false);

    HCURSOR cursor() const { return m_cursor; }
    std::vector<UINT> const& beeps() const { return m_beeps; }

private:
    void send(InputEvent event);

    DWORD m_now = 0;
    POINT m_mouse{};
    HCURSOR m_cursor = 0;
    std::vector<UINT> m_beeps;
    bool m_types_text = false;
};

} // namespace platform::host

namespace platform::test {
// Destroys every window, drops the classes of every module but the system's, the queue,
// the timers, capture, focus and caret, and clears the key state: a fresh window manager
// for the next test. The host stays.
void ResetWindowManager();
} // namespace platform::test
