/*
 * Gives control tests a parent window that appends each WM_COMMAND it receives to g_commands,
 * which tests read after pumping the host. SetUp starts from an empty window manager, creates the
 * colours and slider thumb, installs the shell hooks and registers the classes, and only then
 * creates the parent that make() hangs controls on. TearDown removes the windows first and then
 * the things they use.
 */
#pragma once
// A parent window that records the commands its controls post, with the program's
// control classes and colours on a headless host.

#include "controls/function_button.h"
#include "controls/position_slider.h"
#include "controls/status_line.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "resources/module_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace controls_test {

struct Command {
    WPARAM id;
    WORD window;
    WORD code;
};
inline std::vector<Command> g_commands;

inline LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message is unpacked in the 16-bit layout: wParam is the whole id, and lParam holds the
    // control's window in its low word and the notification code in its high word.
    if (message == WM_COMMAND) {
        g_commands.push_back({wParam, LOWORD(lParam), HIWORD(lParam)});
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class FocusShell final : public ShellHooks {
public:
    std::vector<HWND> cycled;
    void cycle_focus(HANDLE control) override { cycled.push_back(control); }
};

inline HINSTANCE ProgramInstance()
{
    // A static local, so the module is registered once per process and each test gets the same
    // handle.
    static HINSTANCE const instance = [] {
        std::vector<platform::ResourceFile> files;
        for (auto const& f : resources::velmora_files)
            files.push_back({f.name, f.text});
        return platform::RegisterModule("velmora", "/opt/velmora/velmora", files);
    }();
    return instance;
}

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::test::ResetWindowManager();
        // The list is global and would otherwise carry commands over from the test before.
        g_commands.clear();
        instance = ProgramInstance();
        ASSERT_NE(instance, 0);
        CreateProgramColors();
        LoadSliderThumb(instance);
        InstallShellHooks(&shell);
        WNDCLASS wc;
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = "ControlsParent";
        ASSERT_NE(RegisterClass(&wc), 0);
        ASSERT_NE(RegisterFunctionButtonClass(instance), 0);
        ASSERT_NE(RegisterPositionSliderClass(instance), 0);
        ASSERT_NE(RegisterStatusLineClass(instance), 0);
        parent = CreateWindow("ControlsParent", "Velmora", WS_POPUP | WS_VISIBLE, 0, 0, 448, 260, 0, 0, instance,
                              nullptr);
    }
    void TearDown() override
    {
        platform::test::ResetWindowManager();
        // The hooks point at a member of this fixture, so they are taken out before it is
        // destroyed.
        InstallShellHooks(nullptr);
        SetStatusWindows(0, 0);
        FreeSound();
        FreeSliderThumb();
        DeleteProgramColors();
    }
    HWND make(char const* cls, char const* text, DWORD style, int x, int y, int w, int h, int id)
    {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, static_cast<HMENU>(id),
                            instance, nullptr);
    }
    COLORREF pixel(HWND window, int x, int y)
    {
        HDC const dc = GetDC(window);
        COLORREF const c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return c;
    }

    platform::host::HeadlessHost host{1024, 768};
    FocusShell shell;
    HINSTANCE instance = 0;
    HWND parent = 0;
};

} // namespace controls_test
