/*
 * Runs the program's push buttons on the shared button body: each message goes to fnbutton::Handle
 * with one fixed context of push behaviour and program colours. Per-button data sits in the window
 * bytes reserved at registration.
 */
#include "controls/function_button.h"

#include "core/shell_hooks.h"

#include "function_button_body.h"

ControlColors ProgramColors;

void CreateProgramColors()
{
    MakeControlColors(ProgramColors);
    // MakeControlColors leaves this brush alone; the test keeps a second call from losing the one
    // already held.
    if (!ProgramColors.halftoneBrush)
        ProgramColors.halftoneBrush = MakeHalftoneBrush();
}

void DeleteProgramColors() { DeleteControlColors(ProgramColors); }

namespace {

void cycle_focus(HWND window) { Shell().cycle_focus(window); }

// No press_start_state is needed, since Handle touches it only for toggles.
fnbutton::Context const kPushContext{fnbutton::Behaviour::Push, &ProgramColors, nullptr, cycle_focus};

} // namespace

LRESULT FNBUTTON(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return fnbutton::Handle(kPushContext, window, message, wParam, lParam);
}

ATOM RegisterFunctionButtonClass(HINSTANCE instance)
{
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = FNBUTTON;
    wc.cbWndExtra = kFunctionButtonBytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "SButton";
    return RegisterClass(&wc);
}
