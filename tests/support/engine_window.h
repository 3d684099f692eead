#pragma once
// The window the engine's notices go to, for the tests and benchmarks that play through
// the engine: the wave devices' messages, and the Play command the engine posts to start
// the next pass of Auto Repeat.

#include "engine/engine.h"
#include "platform/kernel.h"
#include "platform/user.h"

#include <string>

namespace velmora::test {

inline LRESULT EngineWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (HandleEngineMessage(message, wparam, lparam))
        return 0;
    if (message == WM_COMMAND && wparam == CMD_PLAY) {
        PlayCommand();
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

// The module `name`, registered without resources the first time it is asked for.
inline HINSTANCE TestModule(const char* name)
{
    HINSTANCE instance = GetModuleHandle(name);
    if (!instance)
        instance = platform::RegisterModule(name, (std::string("/opt/velmora/") + name).c_str(), {});
    return instance;
}

// A top-level window of `class_name` (registered here with `proc`) in `module`.
inline HWND MakeTestWindow(const char* module, const char* class_name, WNDPROC proc, DWORD style, int width = 50,
                           int height = 50, const char* title = "")
{
    HINSTANCE const instance = TestModule(module);
    WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = class_name;
    RegisterClass(&wc);
    return CreateWindow(class_name, title, style, 0, 0, width, height, 0, 0, instance, nullptr);
}

} // namespace velmora::test
