#pragma once
// Driving a program from another process, for tests that run programs side by side on a
// private session bus. A program started with VELMORA_TEST_CONTROL set to the unique bus
// name of a controller answers that controller, and nobody else, under the bus name
// "org.velmora.TestControl.p<pid>": it lists its windows and their children, posts
// messages and commands to them, takes input events as from its desktop, reads menu
// items, and answers queries the program registered. Without the setting nothing is
// served.

#include "platform/host.h"
#include "platform/user.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::test {

// Serves the controller named by VELMORA_TEST_CONTROL, if any (the hosts call it at start).
void StartRemoteControl();
// An answer the program gives to Query(name).
void SetRemoteQuery(std::string const& name, std::function<std::string()> answer);
// This program's unique name on the session bus, connecting first; empty without a bus.
std::string SessionBusName();

struct RemoteWindow {
    HWND handle = 0;
    std::string class_name;
    std::string text;
    bool visible = false;
    bool enabled = false;
};

// The controller's side: one program, found by its process id. Every call waits for the
// answer (a few seconds at most) and fails with an empty or false result.
class RemoteProgram {
public:
    explicit RemoteProgram(int pid);
    // Whether the program serves a controller yet.
    bool present() const;
    std::vector<RemoteWindow> windows() const; // top-level windows
    std::vector<RemoteWindow> children(HWND window) const;
    bool post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;
    bool command(HWND window, UINT id) const { return post(window, 0x0111, id, 0); }
    // One input event, handed to the program's window manager as its desktop would hand
    // it (to the focus or the window under the pointer, through its menus and dialogs).
    // A mouse event's point is in `window`'s client coordinates, or the screen's for 0.
    bool input(HWND window, platform::host::InputEvent const& event) const;
    // Press and release of a virtual key.
    bool key(UINT key) const;
    bool key_down(UINT key) const;
    bool key_up(UINT key) const;
    // Keys for each character, with Shift where the character needs it.
    bool type(std::string const& text) const;
    // The text of the menu item `id` in the window's menu bar.
    std::string menu_text(HWND window, UINT id) const;
    std::string query(std::string const& name) const;

private:
    std::string m_name;
};

} // namespace platform::test
