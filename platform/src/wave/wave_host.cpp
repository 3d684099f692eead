// The wave devices' view of the host: its clock, posting to a window, and deadlines that
// run on the user-interface thread from within a message loop.

#include "audio_backend.h"

#include "platform/host.h"
#include "platform/user.h"

namespace platform::wave {

DWORD now_ms() { return host::CurrentHost().now(); }

void post_notice(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window)
        PostMessage(window, message, wparam, lparam);
}

int schedule_wakeup(DWORD due_ms, std::function<void()> callback)
{
    return host::ScheduleCallback(due_ms, std::move(callback));
}

void cancel_wakeup(int token) { host::CancelCallback(token); }

} // namespace platform::wave
