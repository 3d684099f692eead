/*
 * Gives window tests a shared log and a table of handlers keyed by message. A message sent to a
 * test window is first recorded in g_log, then goes to the test's handler if there is one, and
 * otherwise to DefWindowProc. SetUp starts from a reset window manager with both globals empty and
 * registers the two window classes, so a test needs only to create windows, drive the host and
 * read the log.
 */
#pragma once
// A small fixture for window-manager tests: a headless host, a test application, and a
// window class whose procedure logs every message and lets a test handle some itself.

#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace wmtest {

struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Inline, so test files linked into one program share a single log and handler table.
inline std::vector<Logged> g_log;
inline std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> g_handlers;

inline LRESULT CALLBACK_LOGGER(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before handling, so a message sent from inside a handler appears after the one that
    // caused it.
    g_log.push_back({window, message, wParam, lParam});
    // The handler replaces the default completely, and its result is the answer to the message.
    if (auto it = g_handlers.find(message); it != g_handlers.end())
        return it->second(window, wParam, lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

// The messages of one window (or of all, window 0) among `wanted` (empty: every one).
inline std::vector<UINT> messages(HWND window = 0, std::vector<UINT> const& wanted = {})
{
    std::vector<UINT> out;
    for (auto const& m : g_log) {
        if (window && m.window != window)
            continue;
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), m.message) == wanted.end())
            continue;
        out.push_back(m.message);
    }
    return out;
}

class WmTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the log is cleared, so nothing logged while old windows go away is left for
        // the new test.
        platform::test::ResetWindowManager();
        g_log.clear();
        g_handlers.clear();
        instance = GetModuleHandle("wm-test");
        if (!instance)
            instance = platform::RegisterModule("wm-test", "/opt/velmora/wm-test", {});
        // A fatal failure here makes googletest skip the test body.
        ASSERT_NE(instance, 0);
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = CALLBACK_LOGGER;
        wc.hInstance = instance;
        // A system colour serves as a brush when one is added to it, since zero means no brush.
        wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = "Logger";
        ASSERT_NE(RegisterClass(&wc), 0);
        // The second class differs only in its name and in not asking for double clicks.
        wc.style = 0;
        wc.lpszClassName = "PlainLogger";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override
    {
        platform::test::ResetWindowManager();
        g_handlers.clear();
    }

    HWND top(char const* title = "Top", int x = 10, int y = 10, int w = 200, int h = 150,
             DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU)
    {
        // Created hidden, so tests that need it on screen call ShowWindow.
        return CreateWindow("Logger", title, style, x, y, w, h, 0, 0, instance, nullptr);
    }
    HWND child(HWND parent, int id, int x, int y, int w, int h, char const* cls = "Logger")
    {
        // For a child window the menu argument carries its id.
        return CreateWindow(cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, static_cast<HMENU>(id), instance,
                            nullptr);
    }

    platform::host::HeadlessHost host{800, 600};
    HINSTANCE instance = 0;
};

} // namespace wmtest
