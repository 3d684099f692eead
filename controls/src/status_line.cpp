/*
 * Keeps and paints the texts of two status windows, each split into a left and a right pane. Each
 * window owns a local memory block with both of its texts, whose handle sits in the window's extra
 * word; slots 0 to 3 select window and pane. SetStatusText stores a text and repaints at once. The
 * second window can also show one help sentence across its full width, drawn only during the
 * repaint that ShowHelpForCommand forces, so its pane texts survive underneath and EndToolbarHelp
 * brings them back.
 */
#include "controls/status_line.h"

#include "controls/function_button.h"
#include "platform/memory.h"
#include "platform/resource.h"

#include <cstring>

namespace {

// Two slots of 40 bytes, the left pane's first.
constexpr int kSlotBytes = kStatusTextMax + 1;
constexpr int kTextBlockBytes = 2 * kSlotBytes;

HWND g_windows[2] = {};
// Set only while the help line is being painted.
bool g_help_mode = false;
// Read only while g_help_mode is set; 0 paints an empty help box.
UINT g_help_string = 0;
// The second window shows a help sentence: its next repaint must erase, or the parts of
// the sentence outside the two panes would stay.
bool g_help_shown = false;

struct HelpEntry {
    UINT command;
    UINT string_id;
};
constexpr HelpEntry kHelp[] = {{100, 165}, {101, 166}, {103, 167}, {110, 168}, {111, 169},
                               {112, 170}, {113, 171}, {115, 172}, {161, 173}};

// The window's slot `pane`, or nullptr without a text block. Unlock after use.
char* lock_slot(HWND window, int pane)
{
    HLOCAL const block = GetWindowWord(window, 0);
    auto* bytes = block ? static_cast<char*>(LocalLock(block)) : nullptr;
    return bytes ? bytes + pane * kSlotBytes : nullptr;
}

void unlock_slots(HWND window) { LocalUnlock(GetWindowWord(window, 0)); }

void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void select_colours(HDC dc)
{
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
}

void paint_panes(HWND window, HDC dc, RECT client)
{
    // With a client width of 400, half is 200 and the panes run from 4 to 200 and from 204 to 400.
    int const half = (client.right - client.left) / 2;
    if (window == g_windows[1])
        g_help_shown = false;
    // Must come before the measuring below, because the text extent depends on the selected font.
    select_colours(dc);
    for (int i = 0; i < 2; ++i) {
        RECT pane{4 + i * half, 1, (i + 1) * half, client.bottom};
        DrawProgramSunkenFrame(dc, pane);
        RECT text_rect = pane;
        InflateRect(&text_rect, -2, -2);
        char const* text = lock_slot(window, i);
        char const* shown = text ? text : "";
        int const length = static_cast<int>(std::strlen(shown));
        SIZE extent{};
        GetTextExtentPoint(dc, shown, length, &extent);
        int const room = text_rect.right - text_rect.left;
        // Text that fits is centred: in a room of 192 pixels, a text of 100 starts 46 from the
        // left. Longer text starts at the left edge so that its beginning stays visible and its
        // end is clipped.
        int const x = extent.cx < room ? text_rect.left + (room - extent.cx) / 2 : text_rect.left;
        ExtTextOut(dc, x, 2, ETO_OPAQUE | ETO_CLIPPED, &text_rect, shown, static_cast<UINT>(length), nullptr);
        if (text)
            unlock_slots(window);
    }
}

void paint_help(HWND window, HDC dc, RECT client)
{
    g_help_shown = true;
    RECT r = client;
    r.left += 4;
    DrawProgramSunkenFrame(dc, r);
    select_colours(dc);
    InflateRect(&r, -2, -2);
    char sentence[256] = {};
    int const length = g_help_string ? LoadString(GetWindowInstance(window), g_help_string, sentence, sizeof sentence) : 0;
    ExtTextOut(dc, r.left, 2, ETO_OPAQUE | ETO_CLIPPED, &r, sentence, static_cast<UINT>(length), nullptr);
}

// Slot 3, for example, is window 1, pane 1. IsWindow covers both a window never set and one
// already destroyed, since g_windows is not cleared on destruction.
HWND window_of_slot(int slot)
{
    if (slot < 0 || slot > 3)
        return 0;
    HWND const window = g_windows[slot / 2];
    return IsWindow(window) ? window : 0;
}

} // namespace

void DrawProgramSunkenFrame(HDC dc, RECT r) { DrawSunkenFrame(dc, ProgramColors, r); }

void SetStatusWindows(HWND first, HWND second)
{
    g_windows[0] = first;
    g_windows[1] = second;
}

void SetStatusText(int slot, const char* text)
{
    HWND const window = window_of_slot(slot);
    if (!window)
        return;
    if (char* dest = lock_slot(window, slot % 2)) {
        std::strncpy(dest, text ? text : "", kStatusTextMax);
        // strncpy writes no terminator when the text has 39 characters or more, so longer texts
        // are cut here.
        dest[kStatusTextMax] = '\0';
        unlock_slots(window);
    }
    // The erase flag makes BeginPaint clear the help sentence before the panes are drawn;
    // otherwise the panes paint over themselves without flicker.
    InvalidateRect(window, nullptr, window == g_windows[1] && g_help_shown);
    UpdateWindow(window);
}

const char* StatusText(int slot)
{
    // One buffer serves every call, so a result holds only until the next call; a caller that
    // needs two texts must copy the first.
    static char copy[kSlotBytes];
    copy[0] = '\0';
    HWND const window = window_of_slot(slot);
    if (!window)
        return copy;
    if (char const* text = lock_slot(window, slot % 2)) {
        std::memcpy(copy, text, kSlotBytes);
        unlock_slots(window);
    }
    return copy;
}

UINT HelpStringForCommand(UINT command)
{
    for (auto const& entry : kHelp)
        if (entry.command == command)
            return entry.string_id;
    return 0;
}

void ShowHelpForCommand(UINT command)
{
    HWND const second = window_of_slot(2);
    if (!second)
        return;
    // The flag works because repaint paints before it returns. A later paint, such as after the
    // window was covered, finds it cleared and draws the panes.
    g_help_mode = true;
    g_help_string = HelpStringForCommand(command);
    repaint(second);
    g_help_mode = false;
}

void EndToolbarHelp()
{
    if (HWND const second = window_of_slot(2)) {
        // Erases, because the help box also covered the gap between the panes, which paint_panes
        // does not draw.
        InvalidateRect(second, nullptr, TRUE);
        UpdateWindow(second);
    }
}

LRESULT STATUSBARWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Without the block the window still exists and paints empty panes.
        SetWindowWord(window, 0, LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, kTextBlockBytes));
        return 0;
    case WM_DESTROY:
        if (HLOCAL const block = GetWindowWord(window, 0))
            LocalFree(block);
        // With the word cleared, lock_slot finds no block and cannot reach the freed memory.
        SetWindowWord(window, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        if (g_help_mode && window == g_windows[1])
            paint_help(window, dc, client);
        else
            paint_panes(window, dc, client);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

ATOM RegisterStatusLineClass(HINSTANCE instance)
{
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = STATUSBARWNDPROC;
    // Room for the one word at offset 0 that holds the text block's handle.
    wc.cbWndExtra = 2;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "StatusBar";
    return RegisterClass(&wc);
}
