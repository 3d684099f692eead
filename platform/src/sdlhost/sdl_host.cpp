// The desktop host: windows, presentation, input, cursors and the bell through SDL2.
#include "sdlhost/sdl_host.h"

#include "gdi/gdi_internal.h"
#include "platform/dialog.h"
#include "platform/shellapi.h"
#include "sdlhost/desktop_clipboard.h"
#include "sdlhost/desktop_peers.h"
#include "wm/wm_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace platform::host::sdl {

void ring_bell(SDL_Window* window);

namespace {

using platform::wm::detail::find;
using platform::wm::detail::state;

// Events are taken at most this often while the program is busy, the screen shown at
// most this often; an idle wait returns after a slice so that the caret blinks.
constexpr Uint64 kPollMs = 4;
constexpr Uint64 kPresentMs = 16;
constexpr int kIdleSliceMs = 100;
constexpr int kHeldPointerMs = 10;
constexpr int kMaxScale = 8;

// Changed pixels are found in tiles of this size.
constexpr int kTileWidth = 64;
constexpr int kTileHeight = 16;

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int scale_setting()
{
    for (char const* name : {"VELMORA_DESKTOP_SCALE", "GDK_SCALE"}) {
        char const* text = std::getenv(name);
        if (!text || !*text)
            continue;
        char* end = nullptr;
        long const value = std::strtol(text, &end, 10);
        if (*end == 0 && value >= 1 && value <= kMaxScale)
            return static_cast<int>(value);
    }
    return 1;
}

bool has_caption(platform::wm::detail::Window const& w) { return (w.style & WS_CAPTION) == WS_CAPTION; }

// The part of the virtual screen a desktop window shows: the menu bar and the client
// area of a window with a caption (the desktop draws the caption and the frame), the
// whole window otherwise.
RECT content_of(platform::wm::detail::Window const& w)
{
    using namespace platform::wm::detail;
    if (!has_caption(w))
        return window_screen_rect(w);
    RECT c = client_screen_rect(w);
    if (!(w.style & WS_CHILD) && w.menu)
        c.top -= GetSystemMetrics(SM_CYMENU);
    return c;
}

int width_of(RECT const& r) { return r.right - r.left; }
int height_of(RECT const& r) { return r.bottom - r.top; }

// Window texts are UTF-8 when they are valid UTF-8 (paths, titles made from them) and
// single-byte Latin-1 otherwise; the desktop wants UTF-8.
std::string desktop_text(std::string const& text)
{
    auto valid_utf8 = [&] {
        for (std::size_t i = 0; i < text.size();) {
            auto const c = static_cast<unsigned char>(text[i]);
            std::size_t const n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > text.size())
                return false;
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                    return false;
            i += n;
        }
        return true;
    };
    if (valid_utf8())
        return text;
    std::string out;
    for (char ch : text) {
        auto const c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The code points of a UTF-8 text; malformed bytes are skipped.
std::vector<unsigned> code_points(char const* text)
{
    std::vector<unsigned> out;
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    while (*p) {
        unsigned cp = *p;
        int extra = cp < 0x80 ? 0 : (cp >> 5) == 6 ? 1 : (cp >> 4) == 14 ? 2 : (cp >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            ++p;
            continue;
        }
        cp &= extra == 0 ? 0x7Fu : extra == 1 ? 0x1Fu : extra == 2 ? 0x0Fu : 0x07u;
        ++p;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++p) {
            if ((*p >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3Fu);
        }
        if (ok)
            out.push_back(cp);
    }
    return out;
}

// The program's icon, else the window's class icon, as the desktop window's icon.
void show_icon(SDL_Window* window, platform::wm::detail::Window const& w)
{
    HICON icon = platform::host::ProgramIcon();
    if (!icon && w.cls)
        icon = w.cls->icon;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    if (!icon || !platform::gdi::detail::IconRgba(icon, width, height, rgba))
        return;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

SDL_SystemCursor system_cursor(WORD id)
{
    switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32640: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// While this lives, the session bus's address names no bus at all (an address of no known
// kind, refused at once); the address is put back after.
class WithoutSessionBus {
public:
    WithoutSessionBus()
    {
        if (char const* address = std::getenv(kAddress)) {
            m_had = true;
            m_address = address;
        }
        setenv(kAddress, "none:", 1);
    }
    ~WithoutSessionBus()
    {
        if (m_had)
            setenv(kAddress, m_address.c_str(), 1);
        else
            unsetenv(kAddress);
    }
    WithoutSessionBus(WithoutSessionBus const&) = delete;
    WithoutSessionBus& operator=(WithoutSessionBus const&) = delete;

private:
    static constexpr char const* kAddress = "DBUS_SESSION_BUS_ADDRESS";
    bool m_had = false;
    std::string m_address;
};

} // namespace

std::unique_ptr<DesktopHost> DesktopHost::start(std::string* error)
{
    auto fail = [&](std::string what) {
        if (error)
            *error = std::move(what);
        return nullptr;
    };
    // Ctrl+C in the terminal keeps ending the program; a window's close button closes
    // that window, and the last one closing does not quit by itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The click that activates a window also reaches it, as on the platform.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    bool started = false;
    {
        // SDL would open a session-bus connection of its own (screen saver, input methods)
        // and never read it, so every call to it would wait for its timeout. The program
        // answers on its one connection of platform/bus: SDL is given no bus to find.
        WithoutSessionBus const no_bus;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    if (!started)
        return fail(std::string("the desktop cannot be reached: ") + SDL_GetError());
    // Only a desktop's window system will do: not the console's frame buffer, nor a
    // driver that shows nothing.
    char const* driver = SDL_GetCurrentVideoDriver();
    std::string const name = driver ? driver : "";
    if (name != "x11" && name != "wayland" && name != "cocoa" && name != "windows") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return fail("no desktop window system is running (video driver \"" + name + "\")");
    }
    int const displays = SDL_GetNumVideoDisplays();
    SDL_Rect desktop{};
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        if (desktop.w == 0) {
            desktop = bounds;
        } else {
            SDL_Rect both;
            SDL_UnionRect(&desktop, &bounds, &both);
            desktop = both;
        }
    }
    if (desktop.w <= 0 || desktop.h <= 0) {
        std::string what = std::string("the desktop has no display: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return fail(what);
    }
    int scale = scale_setting();
    while (scale > 1 && (desktop.w / scale < 320 || desktop.h / scale < 240))
        --scale;
    // Timers keep their due times across hosts, so the clock goes on from the old one.
    DWORD const base = CurrentHost().now();
    return std::unique_ptr<DesktopHost>(new DesktopHost(base, scale, desktop));
}

DesktopHost::DesktopHost(DWORD clock_base, int scale, SDL_Rect desktop)
    : m_base(clock_base), m_start(SDL_GetTicks64()), m_scale(scale), m_desktop(desktop)
{
    m_wake_event = SDL_RegisterEvents(1);
    if (m_wake_event == static_cast<Uint32>(-1))
        m_wake_event = SDL_USEREVENT;
    platform::gdi::SetScreenSize((desktop.w + scale - 1) / scale, (desktop.h + scale - 1) / scale);
    SetHost(this);
    peers::Start(scale, desktop);
    desktop_clipboard::Start();
}

DesktopHost::~DesktopHost()
{
    if (&CurrentHost() == this)
        SetHost(nullptr);
    desktop_clipboard::Stop();
    peers::Stop();
    for (auto& [handle, m] : m_mapped)
        unmap(m);
    m_mapped.clear();
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (auto& [handle, cursor] : m_cursors)
        if (cursor)
            SDL_FreeCursor(cursor);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

DWORD DesktopHost::now() { return m_base + static_cast<DWORD>(SDL_GetTicks64() - m_start); }

DWORD DesktopHost::event_time(Uint32 timestamp) const
{
    return m_base + (timestamp - static_cast<DWORD>(m_start));
}

void DesktopHost::wait(std::optional<DWORD> deadline, bool)
{
    // The user can always act, so a wait with nothing due simply waits for the desktop.
    present();
    int timeout = kIdleSliceMs;
    if (deadline) {
        auto const left = static_cast<std::int32_t>(*deadline - now());
        if (left <= 0) {
            take_events(0);
            return;
        }
        timeout = std::min(timeout, static_cast<int>(left));
    }
    take_events(timeout);
}

void DesktopHost::wake()
{
    if (m_wake_pending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_wake_event;
    SDL_PushEvent(&event);
}

void DesktopHost::poll()
{
    if (m_in_poll)
        return;
    m_in_poll = true;
    Uint64 const t = SDL_GetTicks64();
    if (t - m_last_poll >= kPollMs) {
        m_last_poll = t;
        take_events(0);
    }
    if (m_dirty && t - m_last_present >= kPresentMs)
        present();
    m_in_poll = false;
}

void DesktopHost::take_events(int timeout_ms)
{
    SDL_Event event;
    // A held button is followed closely, so that its release is not noticed late.
    if (m_buttons_down)
        timeout_ms = std::min(timeout_ms, kHeldPointerMs);
    bool const got = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
    if (got) {
        handle(event);
        while (SDL_PollEvent(&event))
            handle(event);
    }
    follow_held_pointer();
}

void DesktopHost::follow_held_pointer()
{
    // Once the pointer leaves a window while a button is down, the desktop hands its
    // events to that window only when it has the keyboard focus as well. Otherwise the
    // pointer is followed here, so that a drag out of a window still moves and ends
    // where the pointer is.
    if (!m_buttons_down || SDL_GetMouseFocus())
        return;
    int gx = 0;
    int gy = 0;
    unsigned held = 0;
    if (!peers::QueryPointer(&gx, &gy, &held))
        return;
    POINT const at{floor_div(gx - m_desktop.x, m_scale), floor_div(gy - m_desktop.y, m_scale)};
    DWORD const time = now();
    if (at != m_mouse) {
        m_mouse = at;
        PostInput(InputEvent{InputEvent::Kind::MouseMove, at, 0, 0, time});
    }
    for (int button = 0; button < 3; ++button) {
        unsigned const bit = 1u << button;
        if (!(m_buttons_down & bit) || (held & bit))
            continue;
        m_buttons_down &= ~bit;
        m_released_here |= bit;
        release_capture();
        PostInput(InputEvent{InputEvent::Kind::ButtonUp, at, button, 0, time});
    }
}

void DesktopHost::release_capture()
{
    if (m_buttons_down || !m_capturing)
        return;
    SDL_CaptureMouse(SDL_FALSE);
    m_capturing = false;
}

DesktopHost::Mapped* DesktopHost::mapped_by_id(Uint32 id)
{
    for (auto& [handle, m] : m_mapped)
        if (m.id == id && m.window)
            return &m;
    return nullptr;
}

POINT DesktopHost::to_screen(Mapped const& m, int x, int y) const
{
    return {m.content.left + floor_div(x, m_scale), m.content.top + floor_div(y, m_scale)};
}

void DesktopHost::handle(SDL_Event const& event)
{
    using Kind = InputEvent::Kind;
    if (event.type == m_wake_event) {
        m_wake_pending = false;
        return;
    }
    switch (event.type) {
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_MOUSEMOTION:
        if (Mapped* m = mapped_by_id(event.motion.windowID)) {
            m_mouse = to_screen(*m, event.motion.x, event.motion.y);
            PostInput(InputEvent{Kind::MouseMove, m_mouse, 0, 0, event_time(event.motion.timestamp)});
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int const button = event.button.button == SDL_BUTTON_LEFT    ? 0
                           : event.button.button == SDL_BUTTON_RIGHT ? 1
                           : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : -1;
        if (button < 0)
            break;
        bool const down = event.type == SDL_MOUSEBUTTONDOWN;
        unsigned const bit = 1u << button;
        // A release that follow_held_pointer has already given the program.
        bool const given = m_released_here & bit;
        m_released_here &= ~bit;
        if (!down && given)
            break;
        // A quick move out of the window while the button is down can cost the window the
        // pointer's focus; the release still ends what the press began, where the pointer is.
        Mapped* m = mapped_by_id(event.button.windowID);
        if (!m && (down || !(m_buttons_down & bit)))
            break;
        DWORD const time = event_time(event.button.timestamp);
        POINT at{};
        if (m) {
            at = to_screen(*m, event.button.x, event.button.y);
        } else {
            int gx = 0;
            int gy = 0;
            unsigned held = 0;
            if (!peers::QueryPointer(&gx, &gy, &held))
                SDL_GetGlobalMouseState(&gx, &gy);
            at = {floor_div(gx - m_desktop.x, m_scale), floor_div(gy - m_desktop.y, m_scale)};
        }
        if (at != m_mouse) {
            m_mouse = at;
            PostInput(InputEvent{Kind::MouseMove, at, 0, 0, time});
        }
        if (down) {
            m_buttons_down |= bit;
            // The desktop keeps the pointer's events for a window while a button is down
            // only when it has the keyboard focus too, which a desktop without a window
            // manager does not give on a click: it is taken here, and the capture once it came.
            if (m && m->decorated && SDL_GetKeyboardFocus() != m->window)
                SDL_SetWindowInputFocus(m->window);
        } else {
            m_buttons_down &= ~bit;
            release_capture();
        }
        // Double clicks are the window manager's to find, with its own timing.
        PostInput(InputEvent{down ? Kind::ButtonDown : Kind::ButtonUp, at, button, 0, time});
        break;
    }
    case SDL_MOUSEWHEEL:
        handle_wheel(event.wheel);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        UINT const key = virtual_key_for(event.key.keysym.sym);
        if (key == 0)
            break;
        // Auto-repeat arrives as further key-downs; the window manager marks them.
        PostInput(InputEvent{event.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, m_mouse, 0, key,
                             event_time(event.key.timestamp)});
        break;
    }
    case SDL_TEXTINPUT: {
        // Control and Alt combinations give their characters through TranslateMessage.
        if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT))
            break;
        DWORD const time = event_time(event.text.timestamp);
        for (unsigned cp : code_points(event.text.text)) {
            // The platform's characters are single bytes; others cannot be typed into it.
            if (cp < 0x20 || cp == 0x7F || cp > 0xFF)
                continue;
            PostInput(InputEvent{Kind::Char, m_mouse, 0, static_cast<UINT>(cp), time});
        }
        break;
    }
    case SDL_DROPBEGIN:
        m_dropping = true;
        m_drop.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file) {
            m_drop.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        if (!m_dropping)
            deliver_drop(event.drop.windowID);
        break;
    case SDL_DROPTEXT:
        if (event.drop.file)
            SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        m_dropping = false;
        deliver_drop(event.drop.windowID);
        break;
    default:
        break;
    }
}

void DesktopHost::handle_window_event(SDL_WindowEvent const& event)
{
    Mapped* m = mapped_by_id(event.windowID);
    if (!m)
        return;
    HWND const h = m->handle;
    auto* w = find(h);
    if (!w)
        return;
    // A window kept disabled by its modal dialog hands the desktop's attention on to it.
    auto modal_child = [&]() -> Mapped* {
        for (HWND o : state().top_levels)
            if (auto* ow = find(o); ow && ow->owner == h && (ow->style & WS_VISIBLE) && !(ow->style & WS_DISABLED))
                if (auto it = m_mapped.find(o); it != m_mapped.end() && it->second.shown)
                    return &it->second;
        return nullptr;
    };
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        if (!(w->style & WS_DISABLED))
            PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (Mapped* dialog = modal_child())
            SDL_RaiseWindow(dialog->window);
        break;
    case SDL_WINDOWEVENT_MOVED: {
        POINT const place{floor_div(event.data1 - m_desktop.x, m_scale), floor_div(event.data2 - m_desktop.y, m_scale)};
        m->desktop_place = place;
        if (m->minimized || (w->style & WS_MINIMIZE))
            break;
        int const dx = place.x - m->content.left;
        int const dy = place.y - m->content.top;
        if (dx == 0 && dy == 0)
            break;
        RECT const outer = platform::wm::detail::window_screen_rect(*w);
        m->content = platform::wm::detail::offset(m->content, dx, dy);
        SetWindowPos(h, 0, outer.left + dx, outer.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (auto* again = find(h))
            m->content = content_of(*again);
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (!m->resizable || m->minimized || (w->style & WS_MINIMIZE))
            break;
        int const cw = std::max(1, event.data1 / m_scale);
        int const ch = std::max(1, event.data2 / m_scale);
        if (cw == width_of(m->content) && ch == height_of(m->content))
            break;
        RECT const outer = platform::wm::detail::window_screen_rect(*w);
        int const extra_w = width_of(outer) - width_of(m->content);
        int const extra_h = height_of(outer) - height_of(m->content);
        SetWindowPos(h, 0, 0, 0, cw + extra_w, ch + extra_h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        m->minimized = true;
        if (!(w->style & WS_MINIMIZE))
            PostMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        m->minimized = false;
        m->full_update = true;
        m_dirty = true;
        if (w->style & WS_MINIMIZE)
            PostMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        m->full_update = true;
        m_dirty = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (m_buttons_down && !m_capturing && SDL_CaptureMouse(SDL_TRUE) == 0)
            m_capturing = true;
        // Menus and lists never take the activation; windows with a caption do.
        if (!m->decorated)
            break;
        if (w->style & WS_DISABLED) {
            if (Mapped* dialog = modal_child())
                SDL_RaiseWindow(dialog->window);
            break;
        }
        if (state().active != h) {
            m_raised = h;
            SetActiveWindow(h);
        }
        break;
    default:
        break;
    }
}

void DesktopHost::handle_wheel(SDL_MouseWheelEvent const& event)
{
    // The wheel goes to the window under the pointer; a sideways tilt counts as turning it
    // (tilted right, as turning it towards the user).
    int steps = event.y != 0 ? event.y : -event.x;
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
        steps = -steps;
    steps = std::clamp(steps, -10, 10);
    if (steps == 0)
        return;
    InputEvent wheel{InputEvent::Kind::Wheel, m_mouse, 0, 0, event_time(event.timestamp)};
    wheel.wheel = steps;
    PostInput(wheel);
}

void DesktopHost::deliver_drop(Uint32 window_id)
{
    std::vector<std::string> files = std::move(m_drop);
    m_drop.clear();
    Mapped* m = mapped_by_id(window_id);
    if (!m || files.empty())
        return;
    // Dropped where the pointer is (the desktop tells no other place), on the window
    // there that takes files or its nearest parent that does, as the shell layer decides.
    // The window system's own answer: SDL's pointer position is the last it saw, and the
    // program that drags keeps the pointer's events to itself.
    int gx = 0;
    int gy = 0;
    unsigned held = 0;
    if (!peers::QueryPointer(&gx, &gy, &held))
        SDL_GetGlobalMouseState(&gx, &gy);
    POINT at{floor_div(gx - m_desktop.x, m_scale), floor_div(gy - m_desktop.y, m_scale)};
    if (!platform::wm::detail::contains(m->content, at))
        at = {m->content.left + width_of(m->content) / 2, m->content.top + height_of(m->content) / 2};
    platform::test::DropFiles(at, files);
}

void DesktopHost::present()
{
    m_dirty = false;
    m_last_present = SDL_GetTicks64();
    reconcile();
    find_changes();
    for (auto& [handle, m] : m_mapped)
        if (m.shown && !m.platform_minimized)
            show_pixels(m);
}

bool DesktopHost::map_window(HWND handle, Mapped& m)
{
    auto* w = find(handle);
    if (!w)
        return false;
    m = Mapped{};
    m.handle = handle;
    m.decorated = has_caption(*w);
    m.resizable = m.decorated && (w->style & WS_THICKFRAME);
    m.content = content_of(*w);
    m.title = w->text;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (m.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (!m.decorated) {
        flags |= SDL_WINDOW_BORDERLESS;
        // Menus and lists: at their place over everything, never in the task bar.
        if (w->owner || (w->style & WS_POPUP))
            flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    }
    int const cw = std::max(1, width_of(m.content));
    int const ch = std::max(1, height_of(m.content));
    m.window = SDL_CreateWindow(desktop_text(m.title).c_str(), m_desktop.x + m.content.left * m_scale,
                                m_desktop.y + m.content.top * m_scale, cw * m_scale, ch * m_scale, flags);
    if (!m.window)
        return false;
    m.id = SDL_GetWindowID(m.window);
    show_icon(m.window, *w);
    m.renderer = SDL_CreateRenderer(m.window, -1, 0);
    if (!m.renderer)
        m.renderer = SDL_CreateRenderer(m.window, -1, SDL_RENDERER_SOFTWARE);
    if (m.renderer)
        m.texture = SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, cw, ch);
    if (!m.texture) {
        unmap(m);
        return false;
    }
    SDL_SetTextureScaleMode(m.texture, SDL_ScaleModeNearest);
    // After the renderer, which may have made the desktop window anew.
    peers::WindowMapped(handle, m.window);
    m.desktop_place = {m.content.left, m.content.top};
    return true;
}

void DesktopHost::unmap(Mapped& m)
{
    if (m.texture)
        SDL_DestroyTexture(m.texture);
    if (m.renderer)
        SDL_DestroyRenderer(m.renderer);
    if (m.window) {
        peers::WindowUnmapped(m.window);
        SDL_DestroyWindow(m.window);
    }
    if (m_raised == m.handle)
        m_raised = 0;
    m.texture = nullptr;
    m.renderer = nullptr;
    m.window = nullptr;
}

void DesktopHost::reconcile()
{
    auto const& tops = state().top_levels;
    // The keyboard belongs to the active window. Without a window manager the desktop
    // gives it to nobody once the window that had it goes: it goes back to the active one.
    std::optional<SDL_Window*> focused; // as it was before anything went, asked once
    bool keyboard_lost = false;
    auto going = [&](Mapped const& m) {
        if (!focused)
            focused = peers::FocusedWindow();
        if (m.window && *focused == m.window)
            keyboard_lost = true;
    };
    // Windows that went, or became children.
    for (auto it = m_mapped.begin(); it != m_mapped.end();) {
        if (std::find(tops.begin(), tops.end(), it->first) == tops.end()) {
            going(it->second);
            unmap(it->second);
            it = m_mapped.erase(it);
        } else {
            ++it;
        }
    }
    // Owners first, so that their dialogs can be put over them.
    for (auto order = tops.rbegin(); order != tops.rend(); ++order) {
        HWND const h = *order;
        auto* w = find(h);
        if (!w)
            continue;
        auto it = m_mapped.find(h);
        bool const visible = w->style & WS_VISIBLE;
        if (!visible) {
            if (it != m_mapped.end() && it->second.shown) {
                going(it->second);
                if (it->second.decorated || !peers::ShowWithoutFocus(it->second.window, false))
                    SDL_HideWindow(it->second.window);
                it->second.shown = false;
            }
            continue;
        }
        if (it != m_mapped.end() && it->second.decorated != has_caption(*w)) {
            going(it->second);
            unmap(it->second);
            m_mapped.erase(it);
            it = m_mapped.end();
        }
        if (it == m_mapped.end()) {
            Mapped fresh;
            if (!map_window(h, fresh))
                continue;
            it = m_mapped.emplace(h, fresh).first;
        }
        Mapped& m = it->second;
        if (w->text != m.title) {
            m.title = w->text;
            SDL_SetWindowTitle(m.window, desktop_text(m.title).c_str());
        }
        bool const minimized = w->style & WS_MINIMIZE;
        if (minimized != m.platform_minimized) {
            m.platform_minimized = minimized;
            if (minimized && !m.minimized)
                SDL_MinimizeWindow(m.window);
            else if (!minimized && m.minimized)
                SDL_RestoreWindow(m.window);
            m.minimized = minimized;
        }
        if (!minimized) {
            RECT const c = content_of(*w);
            int const cw = std::max(1, width_of(c));
            int const ch = std::max(1, height_of(c));
            if (width_of(c) != width_of(m.content) || height_of(c) != height_of(m.content)) {
                SDL_SetWindowSize(m.window, cw * m_scale, ch * m_scale);
                SDL_Texture* texture =
                    SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, cw, ch);
                if (texture) {
                    SDL_DestroyTexture(m.texture);
                    m.texture = texture;
                    SDL_SetTextureScaleMode(m.texture, SDL_ScaleModeNearest);
                }
                m.full_update = true;
            }
            if (c.left != m.content.left || c.top != m.content.top)
                SDL_SetWindowPosition(m.window, m_desktop.x + c.left * m_scale, m_desktop.y + c.top * m_scale);
            m.content = c;
        }
        bool const topmost = w->ex_style & WS_EX_TOPMOST;
        if (topmost != m.topmost) {
            m.topmost = topmost;
            SDL_SetWindowAlwaysOnTop(m.window, topmost ? SDL_TRUE : SDL_FALSE);
        }
        if (w->owner && m.modal_for != w->owner && m.decorated) {
            if (auto owner = m_mapped.find(w->owner); owner != m_mapped.end() && owner->second.window) {
                SDL_SetWindowModalFor(m.window, owner->second.window);
                m.modal_for = w->owner;
            }
        }
        if (!m.shown) {
            // Menus and lists are shown without the keyboard: a desktop without a window
            // manager would give it to every window SDL shows, and the round trip of the
            // focus makes SDL release and press again the modifiers that are held.
            if (m.decorated || !peers::ShowWithoutFocus(m.window, true))
                SDL_ShowWindow(m.window);
            m.shown = true;
            m.full_update = true;
        }
    }
    // The active window comes to the front of the desktop when the program activates it.
    HWND const active = state().active;
    auto const shown_active = m_mapped.find(active);
    bool const active_shown = shown_active != m_mapped.end() && shown_active->second.shown;
    if (active != m_raised) {
        m_raised = active;
        if (active_shown)
            SDL_RaiseWindow(shown_active->second.window);
    }
    if (keyboard_lost && active_shown && !shown_active->second.minimized)
        SDL_SetWindowInputFocus(shown_active->second.window);
}

void DesktopHost::find_changes()
{
    auto& screen = platform::gdi::detail::screen_surface();
    m_changes.clear();
    int const width = screen.width;
    int const height = screen.height;
    if (width != m_shadow_width || height != m_shadow_height) {
        m_shadow_width = width;
        m_shadow_height = height;
        m_shadow.assign(screen.pixels.get(), screen.pixels.get() + static_cast<std::size_t>(width) * height);
        for (auto& [handle, m] : m_mapped)
            m.full_update = true;
        return;
    }
    for (int ty = 0; ty < height; ty += kTileHeight) {
        int const bottom = std::min(height, ty + kTileHeight);
        RECT run{};
        for (int tx = 0; tx < width; tx += kTileWidth) {
            int const right = std::min(width, tx + kTileWidth);
            std::size_t const bytes = static_cast<std::size_t>(right - tx) * sizeof(std::uint32_t);
            bool changed = false;
            for (int y = ty; y < bottom; ++y) {
                std::uint32_t* kept = m_shadow.data() + static_cast<std::size_t>(y) * width + tx;
                std::uint32_t const* now = screen.row(y) + tx;
                if (std::memcmp(kept, now, bytes) != 0) {
                    std::memcpy(kept, now, bytes);
                    changed = true;
                }
            }
            if (changed && !platform::wm::detail::rect_empty(run) && run.right == tx) {
                run.right = right;
            } else if (changed) {
                if (!platform::wm::detail::rect_empty(run))
                    m_changes.push_back(run);
                run = {tx, ty, right, bottom};
            }
        }
        if (!platform::wm::detail::rect_empty(run))
            m_changes.push_back(run);
    }
}

void DesktopHost::show_pixels(Mapped& m)
{
    using platform::wm::detail::intersect;
    using platform::wm::detail::rect_empty;
    auto& screen = platform::gdi::detail::screen_surface();
    RECT const c = m.content;
    int const cw = width_of(c);
    int const ch = height_of(c);
    if (cw <= 0 || ch <= 0 || !m.texture)
        return;
    RECT const on_screen = intersect(c, RECT{0, 0, screen.width, screen.height});
    bool updated = false;
    if (m.full_update) {
        // Parts beyond the virtual screen show black.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(cw) * ch, 0);
        if (!rect_empty(on_screen))
            for (int y = on_screen.top; y < on_screen.bottom; ++y)
                std::memcpy(pixels.data() + static_cast<std::size_t>(y - c.top) * cw + (on_screen.left - c.left),
                            screen.row(y) + on_screen.left,
                            static_cast<std::size_t>(width_of(on_screen)) * sizeof(std::uint32_t));
        SDL_UpdateTexture(m.texture, nullptr, pixels.data(), cw * static_cast<int>(sizeof(std::uint32_t)));
        m.full_update = false;
        updated = true;
    } else {
        for (RECT const& change : m_changes) {
            RECT const r = intersect(change, on_screen);
            if (rect_empty(r))
                continue;
            SDL_Rect const place{r.left - c.left, r.top - c.top, width_of(r), height_of(r)};
            SDL_UpdateTexture(m.texture, &place, screen.row(r.top) + r.left,
                              screen.width * static_cast<int>(sizeof(std::uint32_t)));
            updated = true;
        }
    }
    if (!updated)
        return;
    SDL_RenderClear(m.renderer);
    SDL_RenderCopy(m.renderer, m.texture, nullptr, nullptr);
    SDL_RenderPresent(m.renderer);
}

void DesktopHost::cursor_changed(HCURSOR cursor)
{
    m_cursor = cursor;
    if (cursor == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_Cursor* shown = cursor_for(cursor);
    SDL_SetCursor(shown ? shown : SDL_GetDefaultCursor());
}

SDL_Cursor* DesktopHost::cursor_for(HCURSOR cursor)
{
    if (auto it = m_cursors.find(cursor); it != m_cursors.end())
        return it->second;
    auto const* info = platform::wm::detail::find_cursor(cursor);
    SDL_Cursor* made = nullptr;
    if (info && info->system_id) {
        made = SDL_CreateSystemCursor(system_cursor(info->system_id));
    } else if (info && info->image) {
        // The cursor's picture drawn over white and over black: where both agree the
        // pixel is its colour, where it follows the background it is transparent, and
        // where it inverts the background it shows black.
        int const side = GetSystemMetrics(SM_CXCURSOR);
        HDC screen = platform::gdi::CreateScreenDC({0, 0});
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP over_white = CreateCompatibleBitmap(screen, side, side);
        HBITMAP over_black = CreateCompatibleBitmap(screen, side, side);
        RECT const all{0, 0, side, side};
        HGDIOBJ const old = SelectObject(dc, over_white);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawIcon(dc, 0, 0, info->image);
        std::vector<COLORREF> white(static_cast<std::size_t>(side) * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                white[static_cast<std::size_t>(y) * side + x] = GetPixel(dc, x, y);
        SelectObject(dc, over_black);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DrawIcon(dc, 0, 0, info->image);
        int const big = side * m_scale;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, big, big, 32, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    COLORREF const a = white[static_cast<std::size_t>(y) * side + x];
                    COLORREF const b = GetPixel(dc, x, y);
                    Uint32 pixel = 0;
                    if (a == b)
                        pixel = SDL_MapRGBA(surface->format, GetRValue(a), GetGValue(a), GetBValue(a), 255);
                    else if (!(a == RGB(255, 255, 255) && b == RGB(0, 0, 0)))
                        pixel = SDL_MapRGBA(surface->format, 0, 0, 0, 255);
                    for (int sy = 0; sy < m_scale; ++sy) {
                        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                                              static_cast<std::ptrdiff_t>(y * m_scale + sy) *
                                                                  surface->pitch);
                        for (int sx = 0; sx < m_scale; ++sx)
                            row[x * m_scale + sx] = pixel;
                    }
                }
            }
            made = SDL_CreateColorCursor(surface, info->hot_x * m_scale, info->hot_y * m_scale);
            SDL_FreeSurface(surface);
        }
        SelectObject(dc, old);
        DeleteObject(over_white);
        DeleteObject(over_black);
        DeleteDC(dc);
        DeleteDC(screen);
    }
    m_cursors.emplace(cursor, made);
    return made;
}

void DesktopHost::beep(UINT)
{
    for (auto& [handle, m] : m_mapped) {
        if (m.window) {
            ring_bell(m.window);
            return;
        }
    }
}

} // namespace platform::host::sdl
