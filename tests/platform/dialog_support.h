#pragma once
// A fixture for menu, dialog and control tests: the window-manager fixture plus a module
// with a menu, accelerators and dialog templates, and scripted steps that run one after
// another while a modal loop (a dialog, a message box, menu tracking) is running.

#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/resource.h"
#include "wm_support.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace uitest {

inline constexpr char kResources[] = R"(
MENU TestMenu
POPUP "&File"
    ITEM 100 "&New"
    ITEM 101 "&Open...\tCtrl+O"
    ITEM 103 "&Save\tShift+F12" GRAYED
    SEPARATOR
    ITEM 107 "E&xit\tAlt+F4"
END
POPUP "&Edit"
    ITEM 110 "&Undo\tCtrl+Z"
    ITEM 146 "&Auto Repeat" CHECKED
    POPUP "&Volume"
        ITEM 151 "&Increase"
        ITEM 152 "&Decrease"
    END
END
END
ACCELERATORS TestKeys
    O 101 CONTROL
    F12 103 SHIFT
    F12 104
END
DIALOG TestBox 10 10 200 120
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Sound Attributes"
FONT 8 "MS Sans Serif"
CONTROL "static" -1 "&Name:" 8 8 40 8 WS_CHILD | WS_VISIBLE | SS_LEFT
CONTROL "edit" 330 "" 50 6 80 12 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
CONTROL "combobox" 301 "" 50 24 80 50 WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST
CONTROL "button" 304 "&Stereo" 50 42 72 10 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX
CONTROL "button" -1 "Description" 4 58 136 56 WS_CHILD | WS_VISIBLE | BS_GROUPBOX
CONTROL "edit" 331 "" 8 70 128 40 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL
CONTROL "button" 1 "&OK" 150 6 40 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
CONTROL "button" 2 "&Cancel" 150 25 40 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP
CONTROL "Well" 333 "" 150 50 40 40 WS_CHILD | WS_VISIBLE
END
DIALOG Inner 30 30 120 50
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Inner"
FONT 8 "Helv"
CONTROL "button" 1 "OK" 40 20 40 14 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
END
)";

inline LRESULT WELL_PROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

class UiTest : public wmtest::WmTest {
protected:
    void SetUp() override
    {
        WmTest::SetUp();
        ui = GetModuleHandle("ui-test");
        if (!ui) {
            platform::ResourceFile const file{"ui.txt", kResources};
            ui = platform::RegisterModule("ui-test", "/opt/velmora/ui-test", {&file, 1});
        }
        ASSERT_NE(ui, 0);
        WNDCLASS wc;
        wc.lpfnWndProc = WELL_PROC;
        wc.hInstance = ui;
        wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNSHADOW + 1);
        wc.lpszClassName = "Well";
        ASSERT_NE(RegisterClass(&wc), 0);
    }

    // Runs the steps one after another, each once the loop that runs meanwhile has
    // handled everything the step before queued.
    void script(std::vector<std::function<void()>> steps)
    {
        DWORD const start = GetTickCount();
        for (std::size_t i = 0; i < steps.size(); ++i)
            platform::host::ScheduleCallback(start + static_cast<DWORD>(20 * (i + 1)), steps[i]);
    }

    static POINT center(RECT const& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    POINT center_of(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return center(r);
    }

    // Where snapshots go for a look: $VELMORA_SNAPSHOT_DIR or the tests' folder in the
    // build tree, wherever the test runs from.
    static std::string snapshot_path(char const* name)
    {
        char const* dir = std::getenv("VELMORA_SNAPSHOT_DIR");
        return std::string(dir && *dir ? dir : VELMORA_TEST_BUILD_DIR) + "/" + name;
    }

    std::vector<WPARAM> commands(HWND window, UINT message = WM_COMMAND)
    {
        std::vector<WPARAM> out;
        for (auto const& m : wmtest::g_log)
            if (m.window == window && m.message == message)
                out.push_back(m.wParam);
        return out;
    }

    HINSTANCE ui = 0;
};

} // namespace uitest
