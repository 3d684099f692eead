// A small platform program for the desktop tests: a main window with a menu that logs
// what it receives, one line at a time, to the file named by its first argument.
//
// The client area is green with a blue box at (10, 10)-(60, 40); a left click turns it
// red. Typed characters go into the title ("Typed: ..."); F2 opens an owned window
// "Demo Dialog". File > Beep sends command 101, File > Exit command 100.
#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/user.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kExit = 100;
constexpr UINT kBeep = 101;

FILE* g_log = nullptr;
bool g_red = false;
std::string g_typed;
HINSTANCE g_instance = 0;

void log_line(char const* format, unsigned a = 0, unsigned b = 0)
{
    if (!g_log)
        return;
    std::fprintf(g_log, format, a, b);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

LRESULT dialog_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT main_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        HBRUSH back = CreateSolidBrush(g_red ? RGB(200, 0, 0) : RGB(0, 160, 0));
        FillRect(dc, &client, back);
        DeleteObject(back);
        HBRUSH box = CreateSolidBrush(RGB(0, 0, 255));
        RECT const inner{10, 10, 60, 40};
        FillRect(dc, &inner, box);
        DeleteObject(box);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        log_line("down %u %u", LOWORD(lParam), HIWORD(lParam));
        g_red = !g_red;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDBLCLK:
        log_line("dblclk %u %u", LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_KEYDOWN:
        log_line("key %u %u", static_cast<unsigned>(wParam), (HIWORD(lParam) & 0x4000) ? 1u : 0u);
        if (wParam == VK_F1 + 1) {
            HWND dialog = CreateWindow("DemoDialog", "Demo Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                       150, 150, 200, 120, window, 0, g_instance, nullptr);
            log_line(dialog ? "dialog" : "no dialog");
        }
        return 0;
    case WM_CHAR:
        log_line("char %u", static_cast<unsigned>(wParam));
        g_typed += static_cast<char>(wParam);
        SetWindowText(window, ("Typed: " + g_typed).c_str());
        return 0;
    case WM_COMMAND:
        log_line("command %u", static_cast<unsigned>(wParam));
        if (wParam == kExit)
            DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        log_line("syscommand %u", static_cast<unsigned>(wParam & 0xFFF0));
        return DefWindowProc(window, message, wParam, lParam);
    case WM_DESTROY:
        log_line("destroyed");
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_log = std::fopen(argv[1], "w");
    auto host = platform::host::StartDesktopOrHeadless();
    if (!host)
        return 2;
    g_instance = platform::RegisterModule("DEMO", argv[0], {});
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "DemoMain";
    RegisterClass(&wc);
    wc.style = 0;
    wc.lpfnWndProc = dialog_proc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "DemoDialog";
    RegisterClass(&wc);

    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kBeep, "&Beep");
    AppendMenu(file, MF_STRING, kExit, "E&xit");
    AppendMenu(bar, MF_POPUP, file, "&File");
    HWND main_window = CreateWindow("DemoMain", "Velmora Desktop Demo", WS_OVERLAPPEDWINDOW, 100, 80, 300, 200, 0,
                                    bar, g_instance, nullptr);
    if (!main_window)
        return 3;
    ShowWindow(main_window, SW_SHOW);
    UpdateWindow(main_window);
    char const* headless = std::getenv("VELMORA_HEADLESS");
    if (headless && headless[0] == '1') {
        log_line("ready headless");
        PostQuitMessage(0);
    } else {
        log_line("ready");
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    log_line("quit");
    if (g_log)
        std::fclose(g_log);
    return static_cast<int>(msg.wParam);
}
