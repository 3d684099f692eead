// The headless host: a screen in memory, a virtual clock, scripted input, snapshots.
#include "platform/host.h"
#include "wm/wm_internal.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace platform::host {

namespace {

// Runs the window system with no display, on a clock that is a plain counter and with input made
// by a script. wait, advance and run_for move the counter to the next due time instead of
// sleeping, so a long delay passes at once. The input calls all end in send, which stamps the
// event with the counter and posts it; pump and run_for then fetch and dispatch the resulting
// messages. Pointer position is shared state: move stores it, and button and key events carry it.
// The wake flag belongs to the file, not to one host object.
std::mutex g_wake_mutex;
std::condition_variable g_wake;
bool g_woken = false;

// A window filter no window has: next_deadline then counts device callbacks only.
constexpr HWND kNoWindow = 0xFFFF;

} // namespace

HeadlessHost::HeadlessHost(int screen_width, int screen_height)
{
    platform::gdi::SetScreenSize(screen_width, screen_height);
    SetHost(this);
}

HeadlessHost::~HeadlessHost()
{
    // A host installed after this one stays current. The pointer is cleared while it still names
    // this object, because it would dangle once the object is gone.
    if (&CurrentHost() == this)
        SetHost(nullptr);
}

DWORD HeadlessHost::now() { return m_now; }

// With a deadline no real time passes: the clock jumps and the call returns. Without one, a
// wakeable wait blocks for real until wake or for about 50 ms; a wait that nothing can wake is
// reported as a deadlock.
void HeadlessHost::wait(std::optional<DWORD> deadline, bool wakeable)
{
    if (deadline) {
        // The signed difference keeps the order right when the counter wraps: from 0xFFFFFFF0 to
        // 0x10 it is 32, so the clock moves on. A deadline already past gives a negative number
        // and the clock never runs backwards.
        if (static_cast<std::int32_t>(*deadline - m_now) > 0)
            m_now = *deadline;
        return;
    }
    if (!wakeable)
        platform::wm::detail::fail(DescribeDeadlock().c_str());
    std::unique_lock lock(g_wake_mutex);
    g_wake.wait_for(lock, std::chrono::milliseconds(50), [] { return g_woken; });
    // Cleared under the lock, so one wake ends one wait. A wake that came before the wait is still
    // seen, since wait_for tests the flag before it sleeps.
    g_woken = false;
}

void HeadlessHost::wake()
{
    {
        std::lock_guard lock(g_wake_mutex);
        g_woken = true;
    }
    g_wake.notify_all();
}

// Stops at each due time on the way, so a callback sees the clock at its own deadline and not at
// the end of the whole span. No messages are dispatched here; run_for does that.
void HeadlessHost::advance(DWORD ms)
{
    DWORD const target = m_now + ms;
    for (;;) {
        auto const due = platform::wm::detail::next_deadline(kNoWindow, 0, 0);
        if (!due || static_cast<std::int32_t>(*due - target) > 0)
            break;
        if (static_cast<std::int32_t>(*due - m_now) > 0)
            m_now = *due;
        platform::wm::detail::run_due_callbacks();
    }
    m_now = target;
    platform::wm::detail::run_due_callbacks();
}

bool HeadlessHost::pump()
{
    MSG msg;
    for (long count = 0;; ++count) {
        // Stops a window that posts itself new work on every message, which would otherwise keep
        // this loop running for good.
        if (count > 1000000)
            platform::wm::detail::fail("the messages never stop coming: a window keeps making work for itself");
        if (!PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE))
            return true;
        // The message was peeked without removal, so the quit stays queued and the next pump also
        // returns false.
        if (msg.message == WM_QUIT)
            return false;
        if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            return true;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Alternates between emptying the queue and jumping to the next deadline. From 1000, run_for(100)
// with a deadline at 1030 pumps, sets the clock to 1030, pumps again, and with nothing more due
// goes to 1100 for a last pump. On a quit the clock stays where the quit was found.
bool HeadlessHost::run_for(DWORD ms)
{
    DWORD const target = m_now + ms;
    for (;;) {
        if (!pump())
            return false;
        auto const due = platform::wm::detail::next_deadline(0, 0, 0);
        if (!due || static_cast<std::int32_t>(*due - target) > 0) {
            m_now = target;
            return pump();
        }
        if (static_cast<std::int32_t>(*due - m_now) > 0)
            m_now = *due;
    }
}

POINT HeadlessHost::at(HWND window, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

void HeadlessHost::send(InputEvent event)
{
    event.time = m_now;
    PostInput(event);
}

void HeadlessHost::move(POINT to)
{
    // Stored first, since later press, release and key events take their position from here.
    m_mouse = to;
    send(InputEvent{InputEvent::Kind::MouseMove, to, 0, 0, 0});
}

void HeadlessHost::wheel(POINT where, int notches)
{
    move(where);
    InputEvent event{InputEvent::Kind::Wheel, where, 0, 0, 0};
    event.wheel = notches;
    send(event);
}

void HeadlessHost::press(int button) { send(InputEvent{InputEvent::Kind::ButtonDown, m_mouse, button, 0, 0}); }

void HeadlessHost::release(int button) { send(InputEvent{InputEvent::Kind::ButtonUp, m_mouse, button, 0, 0}); }

void HeadlessHost::click(POINT where, int button)
{
    move(where);
    press(button);
    release(button);
}

void HeadlessHost::double_click(POINT where, int button)
{
    // The clock stands still between the two clicks, so both carry the same time.
    click(where, button);
    click(where, button);
}

void HeadlessHost::drag(POINT from, POINT to, int steps)
{
    move(from);
    press();
    // Zero or negative steps would divide by zero or send no move; one step goes straight to the
    // end point.
    steps = std::max(steps, 1);
    // Multiplying before dividing makes the last step land exactly on the end point: from x 10 to
    // 25 in 4 steps gives 13, 17, 21, 25.
    for (int i = 1; i <= steps; ++i)
        move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    release();
}

void HeadlessHost::key_down(UINT key) { send(InputEvent{InputEvent::Kind::KeyDown, m_mouse, 0, key, 0}); }

void HeadlessHost::key_up(UINT key) { send(InputEvent{InputEvent::Kind::KeyUp, m_mouse, 0, key, 0}); }

void HeadlessHost::key(UINT key, int repeats)
{
    // What a desktop's layout types for the key, as of the keys the script holds.
    char typed = 0;
    // With Control or Alt held the key types nothing, and typed stays 0. A negative key state
    // means the key is down.
    if (m_types_text && GetAsyncKeyState(VK_CONTROL) >= 0 && GetAsyncKeyState(VK_MENU) >= 0)
        typed = platform::wm::detail::char_for_key(key, GetAsyncKeyState(VK_SHIFT) < 0);
    // Control characters and 0x7F get no Char event. The unsigned cast keeps bytes above 0x7F
    // printable where char is signed.
    bool const printable = static_cast<unsigned char>(typed) >= 0x20 && typed != 0x7F;
    // The count is of extra presses: repeats of 2 gives three key downs and one key up.
    for (int i = 0; i <= repeats; ++i) {
        key_down(key);
        if (printable)
            send(InputEvent{InputEvent::Kind::Char, m_mouse, 0, static_cast<unsigned char>(typed), 0});
    }
    key_up(key);
}

void HeadlessHost::type(std::string_view text)
{
    for (char c : text) {
        bool shift = false;
        UINT const found = platform::wm::detail::key_for_char(c, shift);
        if (!found) {
            char what[64];
            std::snprintf(what, sizeof what, "no key types the character 0x%02X", static_cast<unsigned char>(c));
            platform::wm::detail::fail(what);
        }
        // Shift goes down before the key because key asks for the state of Shift when it picks the
        // character.
        if (shift)
            key_down(VK_SHIFT);
        key(found);
        if (shift)
            key_up(VK_SHIFT);
    }
}

bool HeadlessHost::snapshot_screen(char const* path) { return platform::gdi::WriteScreenPng(path); }

bool HeadlessHost::snapshot_window(HWND window, char const* path, bool client_only)
{
    RECT r;
    if (client_only) {
        if (!GetClientRect(window, &r))
            return false;
        // A client rectangle starts at 0,0, so its right and bottom are the size. With the origin
        // at 40,60 on the screen, a 200 by 100 client area becomes 40,60,240,160.
        POINT o{0, 0};
        ClientToScreen(window, &o);
        r = {o.x, o.y, o.x + r.right, o.y + r.bottom};
    } else if (!GetWindowRect(window, &r)) {
        return false;
    }
    int const width = r.right - r.left;
    int const height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    // The pixels are copied from the screen and not drawn by the window, so whatever covers the
    // window there appears in the picture.
    HDC screen = platform::gdi::CreateScreenDC({0, 0});
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // The bitmap leaves the device context before it is written and deleted, as GDI does not
    // delete an object that is still selected.
    SelectObject(memory, old);
    bool const ok = platform::gdi::WritePng(bitmap, path);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(screen);
    return ok;
}

} // namespace platform::host
