// The toggle form of the function button.

#include "vtxctl/vtxctl.h"

#include "function_button_body.h"
#include "library.h"

namespace {

// The state of the button that holds the mouse capture, when its press began. Only one
// window can hold the capture, so one value serves every toggle button.
WORD pressStartState = 0;

} // namespace

extern "C" LRESULT FNBUTTON(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    fnbutton::Context const context{fnbutton::Behaviour::Toggle, &vtx::State().colors, &pressStartState, nullptr};
    return fnbutton::Handle(context, window, message, wParam, lParam);
}
