// The message queue: sending, posting, the quit message, retrieval in priority order
// with filters, translation, dispatch, registered messages, timers and device callbacks.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>

namespace platform::wm::detail {

namespace {

// Feeds the message loops and calls window procedures. GetMessage, PeekMessage and WaitMessage all
// go through retrieve, which runs due work and then tries posted messages, input, paints and
// timers in that order; DispatchMessage and send pass messages on. The queue is shared with other
// threads, so its fields are used under its mutex, while window state belongs to the
// user-interface thread. That thread is whichever one runs this initializer.
std::thread::id const g_ui_thread = std::this_thread::get_id();

// A zero window accepts every window, and a range of 0 to 0 accepts every message; otherwise both
// ends of the range are included.
bool matches(HWND filter, UINT first, UINT last, HWND window, UINT message)
{
    if (filter && window != filter)
        return false;
    if (first == 0 && last == 0)
        return true;
    return message >= first && message <= last;
}

// Counts window and timer procedures now running. The destructor lowers the count on an exception
// too, and copying is barred because a copy would lower it twice.
struct DepthGuard {
    DepthGuard() { ++state().dispatch_depth; }
    ~DepthGuard() { --state().dispatch_depth; }
    DepthGuard(DepthGuard const&) = delete;
    DepthGuard& operator=(DepthGuard const&) = delete;
};

bool take_posted(MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        // Messages for windows that no longer exist are erased on the way, even when the caller
        // only peeks.
        if (it->hwnd && !find(it->hwnd)) {
            it = q.posted.erase(it);
            continue;
        }
        if (matches(filter, first, last, it->hwnd, it->message)) {
            *out = *it;
            if (remove)
                q.posted.erase(it);
            return true;
        }
        ++it;
    }
    // Quit is reached only when no posted message matched, and it ignores both the window and the
    // range filter.
    if (q.quit) {
        *out = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, now(), state().cursor_pos};
        // A loop running inside a window procedure sees the quit but leaves the flag set, so the
        // outer loops end too. Only a loop at depth zero uses it up.
        if (remove && state().dispatch_depth == 0)
            q.quit = false;
        return true;
    }
    return false;
}

// Events are stored raw and turned into messages only here, at retrieval. The lock covers just the
// copy and the erase, not the translation or the commit. New input is added at the back, so index
// i still names the same event when it is erased.
bool take_input(MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    auto& q = queue();
    for (std::size_t i = 0;; ++i) {
        host::InputEvent event;
        {
            std::lock_guard lock(q.mutex);
            if (i >= q.input.size())
                return false;
            event = q.input[i];
        }
        Translated const t = translate_input(event);
        bool const wanted = !t.drop && matches(filter, first, last, t.msg.hwnd, t.msg.message);
        // An unwanted event stays queued for a later call with another filter. A dropped one goes
        // on to be erased, but only when removing; a peek passes over it.
        if (!wanted && !(t.drop && remove))
            continue;
        if (!remove) {
            *out = t.msg;
            return true;
        }
        {
            std::lock_guard lock(q.mutex);
            q.input.erase(q.input.begin() + static_cast<std::ptrdiff_t>(i));
        }
        commit_input(event, t);
        if (t.drop) {
            // The erase moved the next event into this slot, so the loop's increment has to be
            // undone. At index 0 the unsigned value wraps and the increment brings it back to 0.
            --i;
            continue;
        }
        // The click may have destroyed or moved things; what was decided stands.
        *out = t.msg;
        return true;
    }
}

void paint_frames(Window& w, HWND filter)
{
    // Painting the frame can destroy this window or change its children, so the handle is kept,
    // the window is looked up again and the child list is copied. A hidden window ends the walk
    // for its whole subtree.
    HWND const h = w.handle;
    if (!(w.style & WS_VISIBLE))
        return;
    if (w.frame_dirty && (!filter || filter == h))
        paint_frame(h);
    Window* again = find(h);
    if (!again)
        return;
    std::vector<HWND> const children = again->children;
    for (HWND c : children)
        if (Window* child = find(c))
            paint_frames(*child, filter);
}

// Depth first, a parent before its children, so a parent's contents are painted before theirs.
HWND find_paint(Window const& w, HWND filter)
{
    if (!(w.style & WS_VISIBLE))
        return 0;
    if (!rect_empty(w.update) && (!filter || filter == w.handle))
        return w.handle;
    for (HWND c : w.children)
        if (Window const* child = find(c))
            if (HWND h = find_paint(*child, filter))
                return h;
    return 0;
}

// Paint messages are made up from the update rectangles, not stored, so there is nothing to
// remove: the same paint comes back until BeginPaint or ValidateRect clears the rectangle.
bool take_paint(MSG* out, HWND filter, UINT first, UINT last)
{
    // Only the message range is tested here; the window filter is applied during the two walks
    // below.
    if (!matches(0, first, last, 0, WM_PAINT))
        return false;
    // Frame handlers may create or destroy windows, so this walk uses a copy. The search after it
    // calls no procedure and can use the live list.
    std::vector<HWND> const tops = state().top_levels;
    for (HWND h : tops)
        if (Window* w = find(h))
            paint_frames(*w, filter);
    for (HWND h : state().top_levels) {
        Window const* w = find(h);
        if (!w)
            continue;
        if (HWND target = find_paint(*w, filter)) {
            *out = MSG{target, WM_PAINT, 0, 0, now(), state().cursor_pos};
            return true;
        }
    }
    return false;
}

bool take_timer(MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    DWORD const t = now();
    Timer* best = nullptr;
    for (Timer& timer : state().timers) {
        // The signed difference keeps the order right when the clock wraps: due 0xFFFFFFF0 at time
        // 0x10 gives -32, which is overdue.
        if (static_cast<std::int32_t>(timer.due - t) > 0 || !matches(filter, first, last, timer.window, WM_TIMER))
            continue;
        if (!best || static_cast<std::int32_t>(timer.due - best->due) < 0)
            best = &timer;
    }
    if (!best)
        return false;
    *out = MSG{best->window, WM_TIMER, static_cast<WPARAM>(best->id), reinterpret_cast<LPARAM>(best->proc), t,
               state().cursor_pos};
    // Counted from now, not from the missed time, so a late timer gives one message, not a burst:
    // with interval 55, due at 100 and taken at 400, it is next due at 455.
    if (remove)
        best->due = t + best->interval;
    return true;
}

bool retrieve(MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    if (on_ui_thread())
        host::CurrentHost().poll();
    // Callbacks run before the search, so messages they post can be returned by this same call.
    run_due_callbacks();
    if (on_ui_thread())
        run_ready_descriptors();
    caret_tick();
    if (take_posted(out, filter, first, last, remove))
        return true;
    if (take_input(out, filter, first, last, remove))
        return true;
    if (take_paint(out, filter, first, last))
        return true;
    return take_timer(out, filter, first, last, remove);
}

} // namespace

bool on_ui_thread() { return std::this_thread::get_id() == g_ui_thread; }

DWORD now() { return host::CurrentHost().now(); }

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = find(window);
    if (!w || !w->proc)
        return 0;
    WM_VERIFY(on_ui_thread(), "SendMessage from a thread other than the user-interface thread");
    // The procedure may destroy its own window, so w is not used once the call starts.
    WNDPROC const proc = w->proc;
    DepthGuard guard;
    return proc(window, message, wParam, lParam);
}

void drop_window_messages(HWND window)
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    std::erase_if(q.posted, [window](MSG const& m) { return m.hwnd == window; });
}

void drop_window_timers(HWND window)
{
    std::erase_if(state().timers, [window](Timer const& t) { return t.window == window; });
}

// Takes one callback at a time, earliest first and the lower id on a tie. Each is moved out under
// the lock but run outside it, because it may call ScheduleCallback or CancelCallback, which take
// the same mutex. The list is searched again after each, so one callback can still cancel another
// that is waiting.
void run_due_callbacks()
{
    auto& q = queue();
    for (;;) {
        Scheduled due;
        {
            std::lock_guard lock(q.mutex);
            DWORD const t = now();
            auto best = q.scheduled.end();
            for (auto it = q.scheduled.begin(); it != q.scheduled.end(); ++it) {
                if (static_cast<std::int32_t>(it->time - t) > 0)
                    continue;
                if (best == q.scheduled.end() || static_cast<std::int32_t>(it->time - best->time) < 0 ||
                    (it->time == best->time && it->id < best->id))
                    best = it;
            }
            if (best == q.scheduled.end())
                return;
            due = std::move(*best);
            q.scheduled.erase(best);
        }
        if (due.callback)
            due.callback();
    }
}

// Only timers the filter would accept count, but scheduled callbacks always do, since they run
// whatever the filter is. No value means that neither exists.
std::optional<DWORD> next_deadline(HWND filter, UINT first, UINT last)
{
    std::optional<DWORD> best;
    auto consider = [&](DWORD t) {
        if (!best || static_cast<std::int32_t>(t - *best) < 0)
            best = t;
    };
    for (Timer const& timer : state().timers)
        if (matches(filter, first, last, timer.window, WM_TIMER))
            consider(timer.due);
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    for (Scheduled const& s : q.scheduled)
        consider(s.time);
    return best;
}

// Follows the US keyboard layout and returns 0 for a key without a character. Caps Lock and
// Control are left to TranslateMessage.
char char_for_key(UINT key, bool shift)
{
    if (key >= 'A' && key <= 'Z')
        return static_cast<char>(shift ? key : key - 'A' + 'a');
    // The string is indexed by digit: shifted 0 gives ')' and shifted 3 gives '#'.
    if (key >= '0' && key <= '9')
        return shift ? ")!@#$%^&*("[key - '0'] : static_cast<char>(key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return static_cast<char>('0' + (key - VK_NUMPAD0));
    switch (key) {
    case VK_SPACE:
        return ' ';
    case VK_TAB:
        return '\t';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_ESCAPE:
        return 27;
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    case VK_OEM_1:
        return shift ? ':' : ';';
    case VK_OEM_PLUS:
        return shift ? '+' : '=';
    case VK_OEM_COMMA:
        return shift ? '<' : ',';
    case VK_OEM_MINUS:
        return shift ? '_' : '-';
    case VK_OEM_PERIOD:
        return shift ? '>' : '.';
    case VK_OEM_2:
        return shift ? '?' : '/';
    case VK_OEM_3:
        return shift ? '~' : '`';
    case VK_OEM_4:
        return shift ? '{' : '[';
    case VK_OEM_5:
        return shift ? '|' : '\\';
    case VK_OEM_6:
        return shift ? '}' : ']';
    case VK_OEM_7:
        return shift ? '"' : '\'';
    default:
        return 0;
    }
}

// Searches char_for_key backwards, so the two cannot disagree. The lowest key code wins, unshifted
// before shifted; no match returns 0 with shift false.
UINT key_for_char(char c, bool& shift)
{
    shift = false;
    for (UINT key = 0x08; key <= 0xDE; ++key) {
        // Skipping the numeric keypad makes '5' the digit key and '*' shifted 8.
        if (key >= VK_NUMPAD0 && key <= VK_DIVIDE)
            continue;
        if (char_for_key(key, false) == c)
            return key;
        if (char_for_key(key, true) == c) {
            shift = true;
            return key;
        }
    }
    return 0;
}

} // namespace platform::wm::detail

using namespace platform::wm::detail;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return send(window, message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the user-interface thread checks the window. A post from another thread is accepted as
    // it is, and take_posted discards it if the window is gone.
    if (on_ui_thread() && window && !find(window))
        return FALSE;
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.posted.push_back(MSG{window, message, wParam, lParam, 0, {}});
    }
    if (on_ui_thread()) {
        std::lock_guard lock(q.mutex);
        q.posted.back().time = now();
        q.posted.back().pt = state().cursor_pos;
    }
    platform::host::WakeCurrentHost();
    return TRUE;
}

void PostQuitMessage(int code)
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // Quit is a flag and not a queued message, so messages posted earlier still come out
        // first, and a second call merely replaces the code.
        q.quit = true;
        q.quit_code = code;
    }
    platform::host::WakeCurrentHost();
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    MSG local;
    if (!retrieve(&local, window, first, last, remove & PM_REMOVE))
        return FALSE;
    if (msg)
        *msg = local;
    // Recorded only on removal, so GetMessageTime and GetMessagePos describe the last message
    // taken, not one merely peeked at.
    if (remove & PM_REMOVE)
        state().last_message = local;
    return TRUE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last)
{
    MSG local;
    for (;;) {
        if (retrieve(&local, window, first, last, true))
            break;
        std::optional<DWORD> const deadline = next_deadline(window, first, last);
        // Tells the host whether an outside source is open that may still wake this loop when
        // there is no deadline.
        bool wakeable = false;
        {
            auto& q = queue();
            std::lock_guard lock(q.mutex);
            wakeable = q.outside_sources > 0;
        }
        platform::host::CurrentHost().wait(deadline, wakeable);
    }
    state().last_message = local;
    if (msg)
        *msg = local;
    // False on quit is what ends the usual message loop.
    return local.message != WM_QUIT;
}

BOOL WaitMessage()
{
    MSG local;
    for (;;) {
        // Peeks without removing, so the message is still there for the caller to fetch.
        if (retrieve(&local, 0, 0, 0, false))
            return TRUE;
        std::optional<DWORD> const deadline = next_deadline(0, 0, 0);
        bool wakeable = false;
        {
            auto& q = queue();
            std::lock_guard lock(q.mutex);
            wakeable = q.outside_sources > 0;
        }
        platform::host::CurrentHost().wait(deadline, wakeable);
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    UINT const key = msg->wParam;
    bool const shift = GetKeyState(VK_SHIFT) < 0;
    bool const caps = GetKeyState(VK_CAPITAL) & 1;
    bool const control = GetKeyState(VK_CONTROL) < 0;
    bool const alt = GetKeyState(VK_MENU) < 0;
    char ch = char_for_key(key, shift);
    if (key >= 'A' && key <= 'Z') {
        // Control with a letter gives codes 1 to 26, so Control+C gives 3. With Alt held as well,
        // the letter keeps its ordinary character.
        if (control && !alt)
            ch = static_cast<char>(key - 'A' + 1);
        else if (caps)
            ch = static_cast<char>(shift ? key - 'A' + 'a' : key);
    } else if (control && !alt && ch != '\t' && ch != '\r' && ch != '\b' && ch != 27) {
        // With other keys Control leaves no character, except for Tab, Return, Backspace and
        // Escape.
        ch = 0;
    }
    if (ch == 0)
        return FALSE;
    bool const printable = static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F;
    // Posting here as well would deliver the character twice. Control characters and those typed
    // with Alt are still made below.
    if (printable && !alt && msg->message == WM_KEYDOWN && platform::host::CurrentHost().types_text())
        return FALSE; // the host sends the character the desktop's layout gives
    UINT const message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        // Posted messages are retrieved before input, so the character arrives ahead of the next
        // key. It keeps the time and position of the key press.
        q.posted.push_back(MSG{msg->hwnd, message, static_cast<WPARAM>(static_cast<unsigned char>(ch)), msg->lParam,
                               msg->time, msg->pt});
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with its own procedure goes straight to it, so it needs no window.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto const proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        DepthGuard guard;
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    Window* w = find(msg->hwnd);
    if (!w || !w->proc)
        return 0;
    // Copied because the window may not outlive the call; the comparison after a paint needs the
    // earlier value.
    RECT const update_before = w->update;
    WNDPROC const proc = w->proc;
    LRESULT result;
    {
        DepthGuard guard;
        result = proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
    if (msg->message == WM_PAINT) {
        // A procedure that neither painted nor validated would get the paint for ever.
        if (Window* again = find(msg->hwnd); again && again->update == update_before)
            ValidateRect(msg->hwnd, nullptr);
    }
    return result;
}

UINT RegisterWindowMessage(const char* name)
{
    // The integer test must come before the dereference, since a small integer passed as a name is
    // not a readable pointer.
    if (!name || IS_INTRESOURCE(name) || !*name)
        return 0;
    std::string key(name);
    // Names are compared without regard to case, so "Foo" and "FOO" share one number.
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto& s = state();
    auto it = s.atoms.find(key);
    if (it != s.atoms.end())
        return it->second;
    if (s.next_atom == 0xFFFF)
        return 0;
    UINT const number = s.next_atom++;
    s.atoms.emplace(std::move(key), number);
    return number;
}

DWORD GetMessageTime() { return state().last_message.time; }

DWORD GetMessagePos()
{
    POINT const p = state().last_message.pt;
    // x goes in the low word and y in the high word: 10, 20 gives 0x0014000A.
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

BOOL InSendMessage() { return FALSE; }

UINT SetTimer(HWND window, UINT id, UINT ms, TIMERPROC procedure)
{
    if (window && !find(window))
        return 0;
    auto& s = state();
    // Without a window the id passed in is ignored and a fresh one is assigned, which the caller
    // needs for KillTimer.
    if (!window)
        id = s.next_free_timer++;
    // Shorter intervals are raised to 55 milliseconds, so a request for 10 gets 55.
    DWORD const interval = std::max<DWORD>(ms, 55);
    for (Timer& t : s.timers) {
        // Setting an existing timer again restarts it in place and does not add a second one.
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.due = now() + interval;
            t.proc = procedure;
            return id ? id : 1;
        }
    }
    s.timers.push_back(Timer{window, id, interval, now() + interval, procedure});
    // An id of 0 is stored as it is but reported as 1, because a return of 0 means failure.
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT id)
{
    auto& timers = state().timers;
    auto const before = timers.size();
    // Timer messages are made up at retrieval, so removing the entry leaves none waiting in the
    // queue.
    std::erase_if(timers, [&](Timer const& t) { return t.window == window && t.id == id; });
    return timers.size() != before;
}

DWORD GetTickCount() { return platform::host::CurrentHost().now(); }
DWORD GetCurrentTime() { return GetTickCount(); }

namespace platform::host {

void PostInput(InputEvent const& event)
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.input.push_back(event);
    }
    // The asynchronous state changes as the event arrives, before any loop has retrieved it.
    update_async_state(event);
    WakeCurrentHost();
}

int ScheduleCallback(DWORD time, std::function<void()> callback)
{
    auto& q = queue();
    int id;
    {
        std::lock_guard lock(q.mutex);
        id = q.next_scheduled++;
        q.scheduled.push_back(Scheduled{id, time, std::move(callback)});
    }
    // A loop already waiting chose its deadline without this callback, so it must wake and work it
    // out again.
    WakeCurrentHost();
    return id;
}

void CancelCallback(int id)
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    // Finds only callbacks still waiting; one that run_due_callbacks has already taken out will
    // run.
    std::erase_if(q.scheduled, [id](Scheduled const& s) { return s.id == id; });
}

// Each call needs a matching EndOutsideSource; while the count is above zero, waiting loops tell
// the host that they can be woken from outside.
void BeginOutsideSource()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    ++q.outside_sources;
}

void EndOutsideSource()
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (q.outside_sources > 0)
            --q.outside_sources;
    }
    // Wakes a waiting loop so that it reads the lowered count before it waits again.
    WakeCurrentHost();
}

std::string DescribeDeadlock()
{
    auto& s = state();
    std::string text = "a message loop waits with nothing that could ever wake it: no posted message, no input, "
                       "no paint, no timer it takes and no device deadline. Windows:";
    if (s.windows.empty())
        text += " none";
    for (auto const& [handle, w] : s.windows) {
        // Room for the prefix, eight hex digits and the terminator; short handles are padded, so
        // 0x1A prints as 0x001A.
        char number[16];
        std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(handle));
        text += "\n  " + std::string(number) + " class \"" + w->cls->name + "\" text \"" + w->text + "\"";
        text += (w->style & WS_VISIBLE) ? " visible" : " hidden";
        if (w->style & WS_DISABLED)
            text += " disabled";
    }
    text += "\nTimers: " + std::to_string(s.timers.size());
    text += ", loops nested: " + std::to_string(s.dispatch_depth);
    return text;
}

} // namespace platform::host
