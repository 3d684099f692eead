#pragma once
// The window program: its start-up, the main window with its child controls, the message
// loop, the routing of the main window's messages, and the shutdown in a fixed order.

#include "platform/gdi.h"
#include "platform/user.h"

#include <string>

// Child window ids.
constexpr int ID_TOOLBAR = 400;
constexpr int ID_PICTURE = 207;
constexpr int ID_WAVEVIEW = 208;
constexpr int ID_RULER = 205;

struct AppState {
    HINSTANCE instance = 0;
    std::string szAppName;  // string 100
    std::string szCaption;  // string 101
    std::string HelpFilePath;
    HICON hDocIcon = 0;
    HACCEL hAccel = 0;
    HWND hwndApp = 0;
    HMENU hMenu = 0;
    HWND hwndToolbar = 0;
    HWND hwndStatus[2] = {};
    HWND hwndPicture = 0;
    HWND hwndWave = 0;
    HWND hwndRuler = 0;
    HWND hwndZoomBar = 0;
    HWND hwndPanBar = 0;
    HWND hwndButtons[3] = {};
    HWND hwndSlider = 0;
    HBRUSH hbrButtonFace = 0;
    HFONT hfontRoman = 0;
    HCURSOR hcurArrow = 0;
    HCURSOR hcurWE = 0;
    HCURSOR hcurGrab = 0;
    UINT cfObjectLink = 0;
    UINT cfOwnerLink = 0;
    UINT cfNative = 0;
    std::string FileFilter; // string 160 with its separators turned into zero bytes
    bool bAlwaysOnTop = false;
};
extern AppState App;

// The program's entry: `command_line` without the program name; returns the exit code.
int VelmoraMain(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show);

bool RegisterWindowClasses();
bool InitApplication();
HWND CreateMainWindow();
void ReleaseApplication();
bool ProcessCommandLine(const char* text, int show);
LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void WmCreate(HWND window, int width, int height);
void WmPaint(HWND window);
// Moves the focus from function button or slider `control` on to the next, with Shift
// held backward: Record, Play, slider.
void CycleFocus(HWND control);
// Sets `flag` and dispatches messages until something clears it.
void WaitWhileFlag(bool& flag);
