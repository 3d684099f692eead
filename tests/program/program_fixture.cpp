/*
 * Queues a test's steps on the host's clock, since the call that opens a dialog returns only once
 * it closes; a counter keeps an older script's closing step from cancelling a newer script's
 * dialog.
 */
#include "program_fixture.h"

void Program::script(std::vector<std::function<void()>> steps, DWORD gap)
{
    int const generation = ++m_generation;
    steps.push_back([this, generation] {
        if (generation != m_generation)
            return;
        if (HWND open = platform::dialog::ActiveModalDialog()) {
            ADD_FAILURE() << "a dialog was still open";
            PostMessage(open, WM_COMMAND, IDCANCEL, 0);
        }
    });
    DWORD const start_time = GetTickCount();
    for (std::size_t i = 0; i < steps.size(); ++i)
        platform::host::ScheduleCallback(start_time + static_cast<DWORD>(gap * (i + 1)), steps[i]);
}
