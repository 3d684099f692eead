// A small platform program for the desktop tests: a main window with a menu that logs
// what it receives, one line at a time, to the file named by its first argument.
//
// The client area is green with a blue box at (10, 10)-(60, 40); a left click turns it
// red. Typed characters go into the title ("Typed: ..."); F2 opens an owned window
// "Demo Dialog". File > Beep sends command 101, File > Exit command 100.
//
// As a drop target, "desktop_demo LOG paste X Y" puts the window at (X, Y), titled
// "Velmora Paste Target", with an Edit menu whose "&Paste\tCtrl+V" item sends command
// 203; on that command it logs "wave N" with the size of the "data" chunk of the
// clipboard's wave image, or "no wave". "desktop_demo LOG nopaste X Y" has an Edit menu without a Paste item (only
// "&Copy" and "Paste &Link"), titled "Velmora No Paste".
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/user.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kExit = 100;
constexpr UINT kBeep = 101;
constexpr UINT kCopy = 202;
constexpr UINT kPaste = 203;
constexpr UINT kPasteLink = 204;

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

// The size of the "data" chunk of a RIFF WAVE image, or -1.
long data_chunk_size(unsigned char const* image, unsigned long size)
{
    auto le32 = [&](unsigned long at) {
        return static_cast<unsigned long>(image[at]) | (static_cast<unsigned long>(image[at + 1]) << 8) |
            (static_cast<unsigned long>(image[at + 2]) << 16) | (static_cast<unsigned long>(image[at + 3]) << 24);
    };
    if (size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return -1;
    for (unsigned long at = 12; at + 8 <= size;) {
        unsigned long const length = le32(at + 4);
        if (std::memcmp(image + at, "data", 4) == 0)
            return length <= size - at - 8 ? static_cast<long>(length) : -1;
        at += 8 + length + (length & 1);
    }
    return -1;
}

// What a paste would take: the clipboard's wave image.
void log_clipboard_wave(HWND window)
{
    if (!OpenClipboard(window)) {
        log_line("no clipboard");
        return;
    }
    HANDLE const wave = GetClipboardData(CF_WAVE);
    auto const* image = wave ? static_cast<unsigned char const*>(GlobalLock(wave)) : nullptr;
    long const data = image ? data_chunk_size(image, GlobalSize(wave)) : -1;
    if (image)
        GlobalUnlock(wave);
    if (data >= 0)
        log_line("wave %u", static_cast<unsigned>(data));
    else
        log_line(wave ? "bad wave" : "no wave");
    CloseClipboard();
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
        if (wParam == kPaste)
            log_clipboard_wave(window);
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

    // The drop-target modes: "paste" or "nopaste", and the window's place.
    char const* mode = argc > 4 ? argv[2] : "";
    bool const paste = std::strcmp(mode, "paste") == 0;
    bool const no_paste = std::strcmp(mode, "nopaste") == 0;
    int const x = paste || no_paste ? std::atoi(argv[3]) : 100;
    int const y = paste || no_paste ? std::atoi(argv[4]) : 80;
    char const* title = paste ? "Velmora Paste Target" : no_paste ? "Velmora No Paste" : "Velmora Desktop Demo";

    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kBeep, "&Beep");
    AppendMenu(file, MF_STRING, kExit, "E&xit");
    AppendMenu(bar, MF_POPUP, file, "&File");
    if (paste || no_paste) {
        HMENU edit = CreatePopupMenu();
        AppendMenu(edit, MF_STRING, kCopy, "&Copy\tCtrl+C");
        AppendMenu(edit, MF_STRING, paste ? kPaste : kPasteLink, paste ? "&Paste\tCtrl+V" : "Paste &Link");
        AppendMenu(bar, MF_POPUP, edit, "&Edit");
    }
    HWND main_window =
        CreateWindow("DemoMain", title, WS_OVERLAPPEDWINDOW, x, y, 300, 200, 0, bar, g_instance, nullptr);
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
