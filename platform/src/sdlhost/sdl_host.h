#pragma once
// The desktop host: every top-level window of the platform as a window of the user's
// desktop (SDL2 video), showing its part of the virtual screen, with the desktop's
// mouse and keyboard turned into the platform's input.
//
// The virtual screen stays the one picture of all windows at their screen places; a
// desktop window shows the rectangle of it that its platform window covers. A window
// with a caption gets the desktop's own decorations and shows its menu bar and client
// area (the platform's caption and frame stay off the desktop); any other window is a
// borderless window showing all of itself. Positions are desktop pixels divided by the
// scale, so a scaled desktop magnifies every window as a whole, pixel for pixel.

#include "platform/host.h"

#include <SDL.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace platform::host::sdl {

UINT virtual_key_for(SDL_Keycode key);

class DesktopHost final : public Host {
public:
    // Starts the video subsystem and installs itself; nullptr with the reason in `error`
    // when no display can be opened.
    static std::unique_ptr<DesktopHost> start(std::string* error);
    ~DesktopHost() override;
    DesktopHost(DesktopHost const&) = delete;
    DesktopHost& operator=(DesktopHost const&) = delete;

    DWORD now() override;
    void wait(std::optional<DWORD> deadline, bool wakeable) override;
    void wake() override;
    void screen_changed() override { m_dirty = true; }
    void cursor_changed(HCURSOR cursor) override;
    void beep(UINT type) override;
    void poll() override;
    bool types_text() const override { return true; }

private:
    struct Mapped {
        HWND handle = 0;
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        Uint32 id = 0;
        bool decorated = false;
        bool resizable = false;
        RECT content{};         // virtual screen rectangle shown, as last applied
        POINT desktop_place{};  // content's top-left as the desktop last placed it (virtual)
        std::string title;
        bool shown = false;
        bool minimized = false;          // as the desktop shows it
        bool platform_minimized = false; // as the window manager last had it
        bool topmost = false;
        HWND modal_for = 0;
        bool full_update = true;
    };

    DesktopHost(DWORD clock_base, int scale, SDL_Rect desktop);

    // Desktop events.
    void take_events(int timeout_ms);
    void follow_held_pointer();
    void release_capture();
    void handle(SDL_Event const& event);
    void handle_window_event(SDL_WindowEvent const& event);
    void handle_wheel(SDL_MouseWheelEvent const& event);
    void deliver_drop(Uint32 window_id);
    Mapped* mapped_by_id(Uint32 id);
    POINT to_screen(Mapped const& m, int x, int y) const;
    DWORD event_time(Uint32 timestamp) const;

    // Presentation.
    void present();
    void reconcile();
    bool map_window(HWND handle, Mapped& m);
    void unmap(Mapped& m);
    void find_changes();
    void show_pixels(Mapped& m);

    SDL_Cursor* cursor_for(HCURSOR cursor);

    DWORD m_base = 0;
    Uint64 m_start = 0;
    int m_scale = 1;
    SDL_Rect m_desktop{}; // the desktop's bounds in its own pixels
    Uint32 m_wake_event = 0;
    std::atomic<bool> m_wake_pending{false};
    bool m_dirty = true;
    bool m_in_poll = false;
    Uint64 m_last_poll = 0;
    Uint64 m_last_present = 0;
    std::map<HWND, Mapped> m_mapped;
    HWND m_raised = 0;
    // The last presented screen, to find what changed since.
    std::vector<std::uint32_t> m_shadow;
    int m_shadow_width = 0;
    int m_shadow_height = 0;
    std::vector<RECT> m_changes;
    HCURSOR m_cursor = 0;
    POINT m_mouse{}; // the pointer's last place on the virtual screen
    unsigned m_buttons_down = 0;  // the buttons whose press went to the program, by bit
    unsigned m_released_here = 0; // ... whose release follow_held_pointer gave it
    bool m_capturing = false;     // the pointer is captured for a held button
    std::map<HCURSOR, SDL_Cursor*> m_cursors;
    std::vector<std::string> m_drop;
    bool m_dropping = false;
};

} // namespace platform::host::sdl
