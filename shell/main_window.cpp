/*
 * Runs the program from start to exit around its main window. VelmoraMain loads the settings,
 * registers the window classes, has InitApplication build the shared resources and the window,
 * registers the server, acts on the command line and then pumps messages until the quit message.
 * MAINWNDPROC receives the window's messages and passes them on to the command, engine, scrolling,
 * clipboard and position code. App holds the handles these steps fill in, Doc the sound,
 * AppSettings the window's place. Order matters: creating the window already runs WmCreate, which
 * needs the registered classes, and destroying it runs shutdown_sequence, which revokes the
 * server.
 */
#include "shell/app.h"

#include "controls/control_colors.h"
#include "controls/function_button.h"
#include "controls/position_slider.h"
#include "controls/status_line.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/time_ruler.h"
#include "display/waveform_view.h"
#include "edit/undo.h"
#include "engine/engine.h"
#include "platform/clipboard.h"
#include "platform/ctl3d.h"
#include "platform/dialog.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/remote_control.h"
#include "platform/shellapi.h"
#include "platform/toolbar.h"
#include "platform/wave.h"
#include "props/picture_control.h"
#include "platform/files.h"
#include "shell/clipboard_render.h"
#include "shell/file_dialogs.h"
#include "resources/string_table.h"
#include "shell/dispatch.h"
#include "shell/fatal_report.h"
#include "shell/file_commands.h"
#include "shell/position.h"
#include "shell/server_document.h"
#include "shell/settings.h"
#include "shell/window_shell.h"
#include "sndfile/wave_decoders.h"

#include <cstring>
#include <string>

AppState App;

namespace {

constexpr UINT kApplicationName = 100;
constexpr UINT kCaption = 101;
constexpr UINT kHelpFile = 102;
constexpr UINT kNoSoundDriver = 115;
constexpr UINT kNotEnhanced = 140;
constexpr UINT kFileFilter = 160;
constexpr WORD kToolbarStrip = 252;
constexpr int kToolbarImages = 17;

std::string text(UINT id) { return std::string{resources::program_string(id)}; }

// WmCreate hands this to the view code as its scroll bar updater. A disabled bar keeps its old
// thumb position, since the new one is set just for an enabled bar.
void apply_scroll_bar(HWND bar, bool enabled, int position)
{
    EnableScrollBar(bar, SB_CTL, enabled ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
    if (enabled)
        SetScrollPos(bar, SB_CTL, position, TRUE);
}

HWND create_child(const char* class_name, const char* title, DWORD style, int id, int x, int y, int width, int height,
                  HWND parent)
{
    // For a child window the menu argument of CreateWindow carries the control id, hence the cast
    // of a plain number to HMENU.
    return CreateWindow(class_name, title, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                        static_cast<HMENU>(id), App.instance, nullptr);
}

// Runs from WM_DESTROY. When the library defers the release, WaitWhileFlag keeps dispatching
// messages here, so other handlers can run before this function goes on.
void shutdown_sequence()
{
    // A start that failed before the server was registered has none to revoke.
    if (ServerHandle() && StartRevokingServer() == OLE_WAIT_FOR_RELEASE)
        WaitWhileFlag(bWaitingServerRelease);
    // For an embedded document no quit message is posted from here, so this step alone does not
    // end the message loop.
    if (Doc.DocKind != KIND_EMBEDDED)
        PostQuitMessage(0);
    WinHelp(App.hwndApp, App.HelpFilePath.c_str(), HELP_QUIT, 0);
}

// Opens and plays each file dropped onto the main window.
void drop_files(HDROP drop)
{
    // Index 0xFFFF asks for the number of dropped files instead of a name.
    UINT const count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[1024] = {};
        DragQueryFile(drop, i, path, sizeof path);
        if (OpenCommand(path)) {
            // The play range is set to the whole sound, from sample 0 to Snvalid, before playing.
            // A file that fails to open is skipped and the loop goes on with the next one.
            Doc.Scurpos = 0;
            Doc.Splayend = Doc.Snvalid;
            do_play();
        }
    }
    DragFinish(drop);
}

// The clipboard's promised formats, all rendered before the window loses them.
void render_all_formats()
{
    if (!OpenClipboard(App.hwndApp))
        return;
    // Asking for a promised format makes the system send WM_RENDERFORMAT to the clipboard's owner,
    // which is this window, so RenderFormat supplies the data. Format 0 starts the enumeration,
    // and a returned 0 ends it.
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
        GetClipboardData(format);
    CloseClipboard();
}

} // namespace

// Registers the ruler and main window classes from a table and leaves the other controls to their
// own modules. The first failure stops the chain and returns false.
bool RegisterWindowClasses()
{
    struct ClassRow {
        const char* name;
        WNDPROC procedure;
        UINT style;
        int extra;
        bool arrow;
        bool window_colour;
    };
    ClassRow const rows[] = {
        {"WaveTimeMap", TimeRulerProc, CS_HREDRAW | CS_VREDRAW, 0, true, false},
        {App.szAppName.c_str(), MAINWNDPROC, CS_HREDRAW | CS_VREDRAW, 0, true, false},
    };
    for (const auto& row : rows) {
        WNDCLASS wc;
        wc.style = row.style;
        wc.lpfnWndProc = row.procedure;
        wc.cbWndExtra = row.extra;
        wc.hInstance = App.instance;
        wc.hCursor = row.arrow ? LoadCursor(0, IDC_ARROW) : 0;
        // A system colour used as a class brush is given as its index plus one. Both rows have
        // window_colour false and so get the light grey stock brush.
        wc.hbrBackground = row.window_colour ? static_cast<HBRUSH>(COLOR_WINDOW + 1)
                                             : static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.hIcon = row.procedure == MAINWNDPROC ? App.hDocIcon : 0;
        wc.lpszClassName = row.name;
        if (!RegisterClass(&wc))
            return false;
    }
    return RegisterWaveformViewClass(App.instance) && RegisterStatusLineClass(App.instance) &&
        RegisterPositionSliderClass(App.instance) && RegisterFunctionButtonClass(App.instance) &&
        RegisterPictureClasses(App.instance);
}

bool InitApplication()
{
    // The filter's last character names its separator, and each occurrence becomes a NUL, as the
    // file dialogs expect. For example "Sounds|*.wav|" turns into "Sounds", NUL, "*.wav", NUL, and
    // the string's own terminator adds the second NUL that ends the list.
    std::string filter = text(kFileFilter);
    if (!filter.empty()) {
        char const separator = filter.back();
        for (char& c : filter) {
            if (c == separator)
                c = '\0';
        }
    }
    App.FileFilter = filter;

    CreateProgramColors();
    App.hbrButtonFace = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    if (!App.hfontRoman) {
        HDC screen = GetDC(0);
        // Eight points in pixels, negative to ask for the character height instead of the cell
        // height. At 96 dots per inch this is 96 * 8 / 72 = 10, so -10.
        int const height = -(GetDeviceCaps(screen, LOGPIXELSY) * 8 / 72);
        ReleaseDC(0, screen);
        App.hfontRoman = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH | FF_ROMAN, "roman");
    }
    SetRulerFont(App.hfontRoman);
    LoadSliderThumb(App.instance);
    App.hcurGrab = LoadCursor(App.instance, MAKEINTRESOURCE(251));
    App.hcurArrow = LoadCursor(0, IDC_ARROW);
    App.hcurWE = LoadCursor(0, IDC_SIZEWE);
    App.cfObjectLink = RegisterClipboardFormat("ObjectLink");
    App.cfOwnerLink = RegisterClipboardFormat("OwnerLink");
    App.cfNative = RegisterClipboardFormat("Native");
    App.hAccel = LoadAccelerators(App.instance, "Accelerators");
    InstallWaveDecoders();
    InstallWindowShell();

    // Comes after the colours, font, thumb, cursors and hooks, because CreateWindow sends
    // WM_CREATE before it returns and the child windows are built during that call.
    if (!CreateMainWindow()) {
        ReportFatalError("the main window cannot be created");
        return false;
    }
    Ctl3dRegister(App.instance);
    Ctl3dAutoSubclass(App.instance);
    ResetFormatFromSettings();

    WAVEINCAPS caps;
    // A missing recording device brings up a message, but the start goes on. Without enhanced
    // mode, below, the start fails.
    if (waveInGetDevCaps(0, &caps, sizeof caps) != MMSYSERR_NOERROR)
        ShowMessage(kNoSoundDriver, MB_ICONSTOP);
    if (!(GetWinFlags() & WF_ENHANCED)) {
        ShowMessage(kNotEnhanced, MB_ICONSTOP);
        ReportFatalError(std::string{text(kNotEnhanced)}, false);
        return false;
    }
    return true;
}

// Returns 0 when the window cannot be created. App.hwndApp is set after CreateWindow returns, so
// code that runs during WM_CREATE must use the handle it is passed, as WmCreate does.
HWND CreateMainWindow()
{
    HWND window = CreateWindow(App.szAppName.c_str(), App.szCaption.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                               AppSettings.WindowXOrg, AppSettings.WindowYOrg, AppSettings.dxExp, AppSettings.dyExp, 0,
                               0, App.instance, nullptr);
    if (!window)
        return 0;
    App.hwndApp = window;
    App.hMenu = LoadMenu(App.instance, "extendmenu");
    SetMenu(window, App.hMenu);
    if (AppSettings.StayOnTop)
        SetAlwaysOnTop(window, true);
    DragAcceptFiles(window, TRUE);
    return window;
}

// Called once the message loop is over and the window's work is done. The brush and font handles
// go back to 0, so that a deleted handle is not taken for a live one: InitApplication creates the
// font when it finds 0.
void ReleaseApplication()
{
    DeleteProgramColors();
    FreeSliderThumb();
    if (App.hbrButtonFace)
        DeleteObject(App.hbrButtonFace);
    if (App.hfontRoman)
        DeleteObject(App.hfontRoman);
    App.hbrButtonFace = 0;
    App.hfontRoman = 0;
    ReleasePictureResources();
    Ctl3dUnregister(App.instance);
}

// Builds the child windows from the outer size of the main window and connects them to the view,
// the slider and the engine. Positions are fixed offsets from the client width W and height H.
void WmCreate(HWND window, int width, int height)
{
    int const border = GetSystemMetrics(SM_CXBORDER);
    int const W = width - 2 * border;
    // The menu's height is taken off although CreateMainWindow attaches the menu later. A window
    // 400 high with borders of 1 and a caption and menu of 20 each gives H = 400 - 2 - 20 - 20 =
    // 358.
    int const H = height - 2 * border - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENU);

    // Each row gives the image in the strip, the command id, the state and the style; the
    // separator has image -1. The count 9 passed to CreateToolbar must match the number of rows.
    static const TBBUTTON buttons[] = {
        {0, 100, TBSTATE_ENABLED, TBSTYLE_BUTTON}, {1, 101, TBSTATE_ENABLED, TBSTYLE_BUTTON},
        {2, 103, TBSTATE_ENABLED, TBSTYLE_BUTTON}, {-1, 202, TBSTATE_ENABLED, TBSTYLE_SEP},
        {3, 110, TBSTATE_ENABLED, TBSTYLE_BUTTON}, {4, 111, TBSTATE_ENABLED, TBSTYLE_BUTTON},
        {5, 112, TBSTATE_ENABLED, TBSTYLE_BUTTON}, {6, 113, TBSTATE_ENABLED, TBSTYLE_BUTTON},
        {7, 115, TBSTATE_ENABLED, TBSTYLE_BUTTON},
    };
    App.hwndToolbar = CreateToolbar(window, WS_VISIBLE, ID_TOOLBAR, kToolbarImages, App.instance, kToolbarStrip,
                                    buttons, 9);
    App.hwndStatus[0] = create_child("StatusBar", "", 0, 0, 0, 39, W - 48, 20, window);
    App.hwndStatus[1] = create_child("StatusBar", "", 0, 0, 0, 59, W - 48, 20, window);
    SetStatusWindows(App.hwndStatus[0], App.hwndStatus[1]);
    App.hwndPicture = create_child("dibctl", "", 0, ID_PICTURE, W - 48, 28, 48, 63, window);

    // The flag stays true while the view, the ruler and their two scroll bars are created, since
    // SetViewWindows learns of these handles further down. A new window of this group belongs
    // between the two assignments.
    bLayoutInProgress = true;
    // The rows stack without overlap: with H = 358 the view spans 97 to 278, the ruler 284 to 301,
    // the pan bar 301 to 318 and the buttons 325 to 350. The gap of six pixels round the view
    // holds the frame that WmPaint draws.
    App.hwndWave = create_child("wavebox", "", 0, ID_WAVEVIEW, 6, 97, W - 29, H - 177, window);
    App.hwndRuler = create_child("WaveTimeMap", "", 0, ID_RULER, 6, H - 74, W - 29, 17, window);
    App.hwndZoomBar = create_child("scrollbar", "", SBS_VERT, 0, W - 17, 91, 17, H - 148, window);
    App.hwndPanBar = create_child("scrollbar", "", SBS_HORZ | SBS_TOPALIGN, 0, 0, H - 57, W - 17, 17, window);
    bLayoutInProgress = false;

    static const char* const names[] = {"#Record", "#Play", "#Stop"};
    // The ids 0, 1 and 2 are also the indexes into App.hwndButtons, and the slider takes id 3.
    // CycleFocus calculates with these numbers. The buttons start at x = 4, 56 and 108.
    for (int id = 0; id < 3; ++id)
        App.hwndButtons[id] = create_child("sbutton", names[id], WS_TABSTOP, id, 4 + 52 * id, H - 33, 48, 25, window);
    App.hwndSlider = create_child("SScrollBar", "", WS_TABSTOP, 3, 164, H - 30, W - 172, 20, window);

    // Asked for once the slider exists. ShowPosition scales the play position to this width.
    trackWidth = static_cast<std::int16_t>(SliderTrackWidth());
    oframeLeft = 0;
    oframeRight = trackWidth;
    RECT view{};
    GetClientRect(App.hwndWave, &view);
    ViewWidth = static_cast<std::int16_t>(view.right);
    SetViewWindows(ViewWindows{window, App.hwndWave, App.hwndRuler, App.hwndZoomBar, App.hwndPanBar});
    SetScrollBarUpdater(apply_scroll_bar);
    // ZoomMax becomes the upper end of the zoom bar's range. The pan bar has a fixed range of 0 to
    // 4096, whatever the length of the sound.
    ZoomMax = static_cast<std::int16_t>(ComputeZoomWidths());
    SetScrollRange(App.hwndZoomBar, SB_CTL, 0, ZoomMax, FALSE);
    SetScrollPos(App.hwndZoomBar, SB_CTL, 0, FALSE);
    SetScrollRange(App.hwndPanBar, SB_CTL, 0, 4096, FALSE);
    SetScrollPos(App.hwndPanBar, SB_CTL, 0, FALSE);
    SetEngineWindow(window);
}

void WmPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    MoveTo(dc, 0, 27);
    LineTo(dc, client.right, 27);

    int const border = GetSystemMetrics(SM_CXBORDER);
    RECT outer{0, 0, 0, 0};
    RECT window_rect{};
    GetWindowRect(window, &window_rect);
    int const height = window_rect.bottom - window_rect.top;
    // Must remain the same calculation as in WmCreate, or the frame drawn here no longer surrounds
    // the view placed there.
    int const H = height - 2 * border - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENU);
    // The box lies six pixels outside the view on each side: its top is 91 against 97, its bottom
    // H - 74 against H - 80, and its right edge W - 17 against W - 23.
    outer = RECT{0, 91, client.right - 17, H - 74};

    // Six pixels from outside in: frame, raised bevel, two of face, sunken bevel, frame.
    auto frame = [&](RECT r, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        FrameRect(dc, &r, brush);
        DeleteObject(brush);
    };
    // Draws a one-pixel edge in two colours. The bottom and right sides come last, so their colour
    // wins at the top right and bottom left corners. Swapping the colours turns a raised edge into
    // a sunken one.
    auto bevel = [&](RECT r, COLORREF top_left, COLORREF bottom_right) {
        HBRUSH light = CreateSolidBrush(top_left);
        HBRUSH dark = CreateSolidBrush(bottom_right);
        RECT edge{r.left, r.top, r.right, r.top + 1};
        FillRect(dc, &edge, light);
        edge = RECT{r.left, r.top, r.left + 1, r.bottom};
        FillRect(dc, &edge, light);
        edge = RECT{r.left, r.bottom - 1, r.right, r.bottom};
        FillRect(dc, &edge, dark);
        edge = RECT{r.right - 1, r.top, r.right, r.bottom};
        FillRect(dc, &edge, dark);
        DeleteObject(light);
        DeleteObject(dark);
    };
    auto inset = [](RECT r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; };
    frame(outer, GetSysColor(COLOR_WINDOWFRAME));
    bevel(inset(outer, 1), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    frame(inset(outer, 2), GetSysColor(COLOR_BTNFACE));
    frame(inset(outer, 3), GetSysColor(COLOR_BTNFACE));
    bevel(inset(outer, 4), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    frame(inset(outer, 5), GetSysColor(COLOR_WINDOWFRAME));
    EndPaint(window, &paint);
}

// Cases that end in break still go to DefWindowProc afterwards, while those that return have
// settled the message themselves.
LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: {
        auto const* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
        WmCreate(window, create->cx, create->cy);
        break;
    }
    case WM_DESTROY:
        shutdown_sequence();
        break;
    case WM_MOVE:
        // The place of a minimized or maximized window is not noted, so save_settings writes the
        // last normal position at exit.
        if (!IsIconic(window) && !IsZoomed(window)) {
            RECT r{};
            GetWindowRect(window, &r);
            AppSettings.WindowXOrg = r.left;
            AppSettings.WindowYOrg = r.top;
        }
        break;
    case WM_ACTIVATE:
        // The high word of lparam is nonzero for a minimized window, which gets no focus change.
        // Otherwise the focus goes to Play when there is a sound and to Record when it is empty.
        if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(lparam)) {
            SetFocus(App.hwndButtons[Doc.Snvalid > 0 ? CMD_PLAY : CMD_RECORD]);
            return 0;
        }
        return 1;
    case WM_PAINT:
        WmPaint(window);
        return 0;
    case WM_CLOSE: {
        // Playing or recording is stopped before the save question, so choosing Cancel keeps the
        // window open but with the device already stopped.
        bRepeatThisPlay = false;
        StopAndWait();
        bool close_notify = false;
        if (SaveChangeOption(close_notify) == IDCANCEL)
            return 0;
        // The container is told before DestroyWindow, because WM_DESTROY starts revoking the
        // server.
        if (close_notify)
            SendDocMsg(OLE_CLOSED);
        DestroyWindow(window);
        return 0;
    }
    case WM_QUERYENDSESSION: {
        bool close_notify = false;
        // Returning 0 refuses the end of the session, so Cancel keeps Windows running. Unlike
        // WM_CLOSE, this case neither stops the device nor destroys the window.
        if (SaveChangeOption(close_notify) == IDCANCEL)
            return 0;
        if (close_notify)
            SendDocMsg(OLE_CLOSED);
        return 1;
    }
    case WM_COMMAND:
        // In this message layout wparam is the command or control id, and the high word of lparam
        // is the notification code.
        return DispatchCommand(window, static_cast<int>(wparam), HIWORD(lparam), lparam);
    case WM_TIMER:
        if (wparam == kPositionTimerId)
            UpdatePosition(false);
        else if (wparam == kEditTimerId)
            EDITTIMERPROC();
        return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
        ScrollView(message, static_cast<int>(wparam), static_cast<std::int16_t>(LOWORD(lparam)));
        break;
    case WM_INITMENU:
        MenuStateOnOpen(reinterpret_cast<HMENU>(wparam));
        return 1;
    case WM_DROPFILES:
        drop_files(static_cast<HDROP>(wparam));
        break;
    case WM_RENDERFORMAT:
        RenderFormat(static_cast<UINT>(wparam));
        break;
    case WM_RENDERALLFORMATS:
        // Nothing is rendered when another window owns the clipboard by now or no promise is
        // outstanding. The flag is cleared after the rendering, once the promised data has been
        // asked for.
        if (GetClipboardOwner() != window || !bDelayedRendering)
            return 0;
        render_all_formats();
        bDelayedRendering = false;
        break;
    case MM_WOM_DONE:
    case MM_WIM_DATA:
        HandleEngineMessage(message, wparam, lparam);
        return 1;
    case MM_WIM_CLOSE:
        return 1;
    default:
        break;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

// Handles an optional switch followed by an optional file name. A false result makes VelmoraMain
// skip the message loop and exit with code 1. A file that cannot be used ends a start for a
// container, but otherwise leads to a warning and a new untitled document.
bool ProcessCommandLine(const char* command_line, int show)
{
    std::string line = command_line ? command_line : "";
    std::size_t at = 0;
    auto skip_spaces = [&] {
        while (at < line.size() && line[at] == ' ')
            ++at;
    };
    auto show_window = [&] {
        ShowWindow(App.hwndApp, show);
        UpdateWindow(App.hwndApp);
    };
    auto new_document = [&] {
        if (!CreateNewDoc(0, UntitledText(), KIND_NEW)) {
            ReportFatalError("the embedding library refuses the new document");
            return false;
        }
        Doc.bModified = false;
        show_window();
        return true;
    };
    if (line.empty())
        return new_document();

    skip_spaces();
    bool embedding = false;
    if (at < line.size() && (line[at] == '-' || line[at] == '/')) {
        std::size_t const end = line.find(' ', at + 1);
        // For "-Embedding C:\a.wav" the space is at 10, so the word is the 9 characters from 1 on,
        // "Embedding", and the name is read from 11 on. Another word after "-" is skipped without
        // effect.
        std::string const word = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        // A path starts with "/" too: after "/" only the embedding switch is a switch.
        if (line[at] == '-' || word == "Embedding") {
            embedding = word == "Embedding";
            at = end == std::string::npos ? line.size() : end;
        }
    }
    skip_spaces();
    if (at < line.size()) {
        // The name is the whole rest of the line, so a path may contain spaces without quotes.
        std::string const name = line.substr(at);
        // Started for a container, the program ends at once without the file; the
        // container hears of it, and standard error says why. A name that is no readable
        // file says what it is, before it is opened.
        if (auto const problem = UnreadableFileMessage(name)) {
            if (embedding) {
                ReportFatalError(*problem, false);
                return false;
            }
            ShowTextWarning(*problem);
            return new_document();
        }
        if (!LoadSoundFile(name, KIND_FILE)) {
            std::string const message = "File " + name + " not in proper format.";
            if (embedding) {
                ReportFatalError(message, false);
                return false;
            }
            ShowTextWarning(message);
            return new_document();
        }
        // The sound is already loaded, and the last argument says so; without it CreateNewDoc
        // would replace the sound by an empty one.
        CreateNewDoc(0, name, KIND_FILE, true);
    }
    // A start for a container leaves the window hidden at this point.
    if (!embedding)
        show_window();
    return true;
}

// Moves the focus among Record (0), Play (1) and the slider (3), leaving out Stop (2), which is
// disabled while the device is closed. Forward the order is 0, 1, 3, 0; with Shift held it is 0,
// 3, 1, 0. With an empty sound the focus stays where it is.
void CycleFocus(HWND control)
{
    if (Doc.Snvalid == 0)
        return;
    int id = GetDlgCtrlID(control);
    if (GetKeyState(VK_SHIFT) < 0) {
        id -= 1;
        if (id == 2)
            id = 1;
        if (id == -1)
            id = 3;
    } else {
        id = (id + 1) % 4;
        if (id == 2)
            id = 3;
    }
    SetFocus(id == 3 ? App.hwndSlider : App.hwndButtons[id]);
}

// Sets the flag itself and then dispatches messages until some handler clears it. Callers must
// therefore expect other commands and messages to be handled during the wait.
void WaitWhileFlag(bool& flag)
{
    flag = true;
    while (flag) {
        BOOL request = FALSE;
        // Requests that the library held back are let through first. While it reports more of
        // them, the loop tests the flag again instead of blocking in GetMessage.
        if (ServerHandle() && OleUnblockServer(ServerHandle(), &request) == OLE_OK && request)
            continue;
        MSG message;
        if (!GetMessage(&message, 0, 0, 0)) {
            // A quit message taken by this inner loop is posted again with its exit code, so that
            // the main loop ends too. The flag is then still true.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

int VelmoraMain(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show)
{
    App.instance = instance;
    // The shortened name is both the class name registered for the main window and the one
    // CreateMainWindow uses, so it has to be set before either.
    App.szAppName = text(kApplicationName).substr(0, 11);
    App.szCaption = text(kCaption).substr(0, 29);
    App.hDocIcon = LoadIcon(instance, "DocIcon");
    // Must come before the help path is built, because loading the settings also notes the
    // directory that ProgramDirectory returns.
    load_settings();
    App.HelpFilePath = ProgramDirectory() + text(kHelpFile);
    // A nonzero previous instance has already registered the classes, so a further instance does
    // not register them again.
    if (!previous && !RegisterWindowClasses()) {
        ReportFatalError("the window classes cannot be registered");
        return 1;
    }

    int exit_code = 0;
    bool ran = false; // the message loop ran
    // What a test driving the program from another process may ask about its document.
    platform::test::SetRemoteQuery("document", [] {
        return "main=" + std::to_string(App.hwndApp) + " Snvalid=" + std::to_string(Doc.Snvalid) +
            " bModified=" + std::to_string(Doc.bModified) + " DocKind=" + std::to_string(Doc.DocKind) +
            " EmbeddingMode=" + std::to_string(Doc.EmbeddingMode) + " device=" + std::to_string(DeviceOpen()) +
            " rate=" + std::to_string(Doc.Sformat ? Doc.Sformat->nSamplesPerSec : 0) + " DocName=" + Doc.DocName;
    });
    // What the window shows of the sound: the status texts, the view's range, the slider
    // and the picture, one "name=value" a line.
    platform::test::SetRemoteQuery("shown", [] {
        std::string shown;
        for (int slot = 0; slot < 4; ++slot)
            shown += "status" + std::to_string(slot) + "=" + StatusText(slot) + "\n";
        return shown + "view=" + std::to_string(DISPStart) + "+" + std::to_string(DISPSamples) + " zoom " +
            std::to_string(ZoomIndex) + "\nslider=" + std::to_string(SLIDERPOS) +
            "\npicture=" + std::to_string(PictureVisible()) + " " + std::to_string(HasDocumentPictureBitmap()) + "\n";
    });
    if (InitApplication() && RegisterServer()) {
        if (ProcessCommandLine(command_line, show)) {
            MSG message;
            while (GetMessage(&message, 0, 0, 0)) {
                if (!TranslateAccelerator(App.hwndApp, App.hAccel, &message)) {
                    TranslateMessage(&message);
                    DispatchMessage(&message);
                }
            }
            exit_code = static_cast<int>(message.wParam);
            ran = true;
        }
    }
    // A start that could not go on (its reason has been given) still takes its window
    // down, revoking the server.
    if (!ran) {
        exit_code = 1;
        // The handle in App is not cleared when the window goes, so IsWindow tells whether there
        // is still something to destroy.
        if (App.hwndApp && IsWindow(App.hwndApp))
            DestroyWindow(App.hwndApp);
    }
    FreeSound();
    FreeUndo();
    ReleaseApplication();
    // Written at the end so that the file receives the last window position noted by WM_MOVE.
    save_settings();
    return exit_code;
}
