/*
 * Runs a self-drawn button whose state, flags, value and bitmap handle sit in its window's extra
 * bytes. Handle reacts to the messages; after creation the up or down state changes through
 * set_state, which repaints at once, and paint rebuilds the picture from the stored bytes and the
 * style. A push button posts its command when a pressed button comes up, a toggle on the release
 * of the mouse or the space bar. WM_CREATE must have run first, because it clears the bytes and
 * moves the private flags out of the style.
 */
#pragma once
// The body of the function button, shared by the program's push buttons and the control
// library's toggle buttons. Each binary includes this file into exactly one source of its
// own and wraps Handle() in its window procedure, with its own colours, so that the two
// deliverables share no code at run time. Everything here has internal linkage.

#include "controls/control_colors.h"
#include "controls/fnbutton_protocol.h"
#include "platform/resource.h"
#include "platform/user.h"

#include <cstdint>
#include <cstring>

namespace {
namespace fnbutton {

enum class Behaviour { Push, Toggle };

// Painting dereferences colors, and a toggle's mouse press writes through press_start_state, so
// neither may be null there. One word can serve all buttons of a context because only one window
// holds the mouse capture at a time.
struct Context {
    Behaviour behaviour;
    ControlColors* colors;
    WORD* press_start_state;          // toggle only: the state when the press began
    void (*cycle_focus)(HWND window); // push only: the Tab key's handler, may be null
};

// Dialog codes (what a dialog manager asks with WM_GETDLGCODE).
constexpr LRESULT kDlgcDefPushButton = 0x0010;
constexpr LRESULT kDlgcUndefPushButton = 0x0020;
constexpr LRESULT kDlgcButton = 0x2000;
constexpr WORD kBnClicked = 0;
// Where the pattern is white the source's pixel is taken, where it is black the
// destination's stays.
constexpr DWORD kRopPatternSelectsSource = 0x00CA0749;

WORD state_of(HWND window) { return GetWindowWord(window, FBW_STATE); }
HBITMAP bitmap_of(HWND window) { return static_cast<HBITMAP>(GetWindowLong(window, FBW_BITMAP) & 0xFFFF); }

// Posted rather than sent, so the parent acts only after the button has finished with its own
// message. The high word is BN_CLICKED for a push button and the current state for a toggle.
void send_command(HWND window, WORD high)
{
    PostMessage(GetParent(window), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(window)), MAKELONG(window, high));
}

// The one way the state changes: false when it already had that value; otherwise the
// button is repainted at once.
bool set_state(HWND window, WORD state)
{
    // Callers use the result to post one command per press: a release that finds the button
    // already up gets false and stays silent.
    if (state_of(window) == state)
        return false;
    SetWindowWord(window, FBW_STATE, state);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    return true;
}

bool pointer_inside(HWND window, LPARAM lParam)
{
    RECT client;
    GetClientRect(window, &client);
    // The coordinates are signed: while the mouse is captured, a pointer 3 pixels left of the
    // button arrives as 0xFFFD and must be read as -3, not 65533.
    POINT const p{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
    return PtInRect(&client, p) != FALSE;
}

void draw_content(Context const& ctx, HWND window, HDC dc, RECT content, WORD flags, bool down)
{
    ControlColors const& c = *ctx.colors;
    bool const enabled = IsWindowEnabled(window) != FALSE;
    bool const focused = GetFocus() == window;
    // RestoreDC at the end undoes the clipping, colours and modes set here. The clip keeps a
    // bitmap or text larger than the content off the bevel.
    int const saved = SaveDC(dc);
    IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);

    if (HBITMAP const bitmap = bitmap_of(window)) {
        HDC const source = CreateCompatibleDC(dc);
        if (source) {
            HGDIOBJ const old = SelectObject(source, bitmap);
            BITMAP info{};
            GetObject(bitmap, sizeof info, &info);
            RECT target = content;
            if (!(flags & FBS_STRETCH)) {
                // A bitmap larger than the content is cut equally on both sides: 30 pixels in a
                // width of 20 start at (20 - 30) / 2 = -5.
                target.left = content.left + (content.right - content.left - info.bmWidth) / 2;
                target.top = content.top + (content.bottom - content.top - info.bmHeight) / 2;
                target.right = target.left + info.bmWidth;
                target.bottom = target.top + info.bmHeight;
            }
            bool const mono = info.bmPlanes == 1 && info.bmBitsPixel == 1;
            // When shrinking, BLACKONWHITE keeps the black pixels of a monochrome picture; on a
            // colour bitmap it would mix colour values, so there the surplus lines are dropped
            // instead.
            SetStretchBltMode(dc, mono ? BLACKONWHITE : COLORONCOLOR);
            int const tw = target.right - target.left, th = target.bottom - target.top;
            if (enabled) {
                StretchBlt(dc, target.left, target.top, tw, th, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
                if (focused)
                    FrameRect(dc, &target, c.halftoneBrush);
            } else {
                // GDI paints a monochrome pattern brush in the DC's text and background colours.
                // The raster operation needs pure black and white to choose between source and
                // destination for each pixel.
                SetBkColor(dc, RGB(255, 255, 255));
                SetTextColor(dc, RGB(0, 0, 0));
                HGDIOBJ const old_brush = SelectObject(dc, c.halftoneBrush);
                StretchBlt(dc, target.left, target.top, tw, th, source, 0, 0, info.bmWidth, info.bmHeight,
                           kRopPatternSelectsSource);
                SelectObject(dc, old_brush);
            }
            // The bitmap belongs to the window and outlives this DC, so it is deselected before
            // the DC goes; a bitmap still selected could not be deleted later.
            SelectObject(source, old);
            DeleteDC(source);
        }
    } else if (ctx.behaviour == Behaviour::Push) {
        char text[81] = {};
        int const length = GetWindowText(window, text, sizeof text);
        SIZE extent{};
        GetTextExtentPoint(dc, text, length, &extent);
        RECT r;
        r.left = static_cast<int>(static_cast<unsigned>(content.left + content.right - extent.cx) / 2u);
        r.top = static_cast<int>(static_cast<unsigned>(content.top + content.bottom - extent.cy) / 2u);
        r.right = r.left + extent.cx;
        r.bottom = r.top + extent.cy;
        if (enabled) {
            TextOut(dc, r.left, r.top, text, length);
            if (focused)
                FrameRect(dc, &r, c.halftoneBrush);
            if ((GetWindowLong(window, GWL_STYLE) & 0xFF) == FB_KIND_DEFAULT) {
                // The default button's bold look comes from a second print one pixel to the right.
                // An opaque background would wipe out the first print.
                SetBkMode(dc, TRANSPARENT);
                TextOut(dc, r.left + 1, r.top, text, length);
            }
        } else {
            // With no output function given, GrayString takes the lParam as the text itself and
            // draws it with TextOut.
            GrayString(dc, 0, nullptr, reinterpret_cast<LPARAM>(text), length, r.left, r.top, 0, 0);
        }
    } else if (focused) {
        RECT r = content;
        // The focus frame moves one pixel down and right with the press: content from 3 to 17 gets
        // a frame from 3 to 16 when up and from 4 to 17 when down.
        if (down) {
            ++r.left;
            ++r.top;
        } else {
            --r.right;
            --r.bottom;
        }
        FrameRect(dc, &r, c.halftoneBrush);
    }
    RestoreDC(dc, saved);
}

// Background, outline, face and bevel; returns the content rectangle.
RECT DrawButtonFace(Context const& ctx, HWND window, HDC dc, RECT client, WORD flags, bool down)
{
    ControlColors const& c = *ctx.colors;
    // Set before the parent is asked, so that the parent can replace it while handling
    // WM_CTLCOLOR. A button with FBS_NOFRAME returns before the face colours are set and so keeps
    // the parent's choice.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    auto brush = static_cast<HBRUSH>(
        SendMessage(GetParent(window), WM_CTLCOLOR, static_cast<WPARAM>(dc), MAKELONG(window, CTLCOLOR_BTN)));
    FillRect(dc, &client, brush ? brush : static_cast<HBRUSH>(COLOR_WINDOW + 1));
    if (flags & FBS_NOFRAME)
        return client;

    OutlineWithoutCorners(dc, c.frameBrush, client);
    RECT face = client;
    InflateRect(&face, -1, -1);
    FillRect(dc, &face, c.faceBrush);
    RECT content = face;
    if (!down) {
        RECT r = face;
        // Each pass draws a ring one pixel wide, the second inside the first. The shadow bars
        // start one pixel in, which leaves the top right and bottom left corners to the highlight.
        for (int pass = 0; pass < 2; ++pass) {
            int const w = r.right - r.left, h = r.bottom - r.top;
            FillBar(dc, c.highlightBrush, r.left, r.top, 1, h);
            FillBar(dc, c.highlightBrush, r.left, r.top, w, 1);
            FillBar(dc, c.shadowBrush, r.right - 1, r.top + 1, 1, h - 1);
            FillBar(dc, c.shadowBrush, r.left + 1, r.bottom - 1, w - 1, 1);
            InflateRect(&r, -1, -1);
        }
        InflateRect(&content, -2, -2);
    } else if (ctx.behaviour == Behaviour::Push) {
        int const w = face.right - face.left, h = face.bottom - face.top;
        FillBar(dc, c.shadowBrush, face.left, face.top, 1, h);
        FillBar(dc, c.shadowBrush, face.left, face.top, w, 1);
        // Only the left and top edges move, so centred content shifts by 2 pixels: a face from 1
        // to 41 has its content centred at 21 when up (3 to 39) and at 23 when down (5 to 41).
        content.left += 4;
        content.top += 4;
    } else {
        int const w = face.right - face.left, h = face.bottom - face.top;
        FillBar(dc, c.shadowBrush, face.left, face.top, 2, h);
        FillBar(dc, c.shadowBrush, face.left, face.top, w, 2);
        // The same inset as in the up state, so a toggle's picture stays in place when pressed.
        InflateRect(&content, -2, -2);
    }
    SetBkColor(dc, c.faceColor);
    SetTextColor(dc, down ? c.pressedTextColor : c.textColor);
    return content;
}

void paint(Context const& ctx, HWND window)
{
    PAINTSTRUCT ps;
    HDC const window_dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    auto const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    // Joins the flags kept in the window bytes with the kind in the style's low byte: a button
    // created with 0x2001 holds 0x2000 and 0x0001 apart, and they meet here again.
    auto const flags = static_cast<WORD>(GetWindowWord(window, FBW_FLAGS) | (style & 0xFFFF));
    int const kind = flags & 0xFF;
    // Other kinds draw nothing, yet BeginPaint and EndPaint still run, without which WM_PAINT
    // would keep coming.
    if (RectVisible(window_dc, &client) && (kind == FB_KIND_PUSH || kind == FB_KIND_DEFAULT)) {
        int const width = client.right - client.left, height = client.bottom - client.top;
        HDC const memory = CreateCompatibleDC(window_dc);
        HBITMAP const bitmap = memory ? CreateCompatibleBitmap(window_dc, width, height) : 0;
        HGDIOBJ const old = bitmap ? SelectObject(memory, bitmap) : 0;
        // Drawing goes to a memory bitmap and is copied in one step to avoid flicker. If the DC or
        // the bitmap cannot be made, the button is drawn straight into the window.
        HDC const dc = old ? memory : window_dc;
        bool const down = state_of(window) != 0;
        RECT const content = DrawButtonFace(ctx, window, dc, client, flags, down);
        draw_content(ctx, window, dc, content, flags, down);
        if (dc == memory)
            BitBlt(window_dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        if (old)
            SelectObject(memory, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
    }
    EndPaint(window, &ps);
}

// Cases that break go on to DefWindowProc, which WM_SETTEXT relies on to store the text that
// draw_content reads back; cases that return 0 keep the message from it.
LRESULT Handle(Context const& ctx, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool const toggle = ctx.behaviour == Behaviour::Toggle;
    switch (message) {
    case WM_CREATE: {
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        // Cleared before SetWindowText below, because that call comes back as WM_SETTEXT, which
        // deletes the bitmap whose handle it finds here.
        SetWindowLong(window, FBW_BITMAP, 0);
        SetWindowWord(window, FBW_STATE, 0);
        SetWindowWord(window, FBW_FLAGS, static_cast<WORD>(cs->style & 0xFF00));
        SetWindowText(window, cs->lpszName ? cs->lpszName : "");
        // Bits 8 to 15 now live only in FBW_FLAGS; the kind in the low byte stays in the style.
        SetWindowLong(window, GWL_STYLE, static_cast<LONG>(cs->style & ~DWORD{0xFF00}));
        break;
    }
    case WM_SETTEXT: {
        // The window owns its bitmap, so each new text frees the last one. If the named bitmap
        // does not load, the handle stays 0 and a push button shows the text, "#" included.
        if (HBITMAP const old = bitmap_of(window))
            DeleteObject(old);
        auto const* text = reinterpret_cast<char const*>(lParam);
        HBITMAP bitmap = 0;
        if (text && text[0] == '#')
            bitmap = LoadBitmap(GetWindowInstance(window), text + 1);
        SetWindowLong(window, FBW_BITMAP, bitmap);
        InvalidateRect(window, nullptr, TRUE);
        break;
    }
    case WM_DESTROY:
        if (HBITMAP const bitmap = bitmap_of(window)) {
            DeleteObject(bitmap);
            SetWindowLong(window, FBW_BITMAP, 0);
        }
        break;
    case WM_PAINT:
        paint(ctx, window);
        return 0;
    // DrawButtonFace fills the whole client area itself, so erasing first would only cause
    // flicker.
    case WM_ERASEBKGND:
        return 0;
    case WM_GETDLGCODE: {
        int const kind = static_cast<int>(GetWindowLong(window, GWL_STYLE) & 0xFF);
        if (kind == FB_KIND_PUSH)
            return kDlgcButton | kDlgcUndefPushButton;
        if (kind == FB_KIND_DEFAULT)
            return kDlgcButton | kDlgcDefPushButton;
        return kDlgcButton;
    }
    case WM_SETFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_KILLFOCUS:
        if (!toggle)
            set_state(window, 0); // a pending press is cancelled without a command
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_ENABLE:
        // Disabling brings either kind up, and since the result is ignored no command is posted.
        if (!wParam)
            set_state(window, 0);
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_KEYDOWN:
        // Key repeats leave a push button down without a repaint. A toggle changes here but
        // reports only when the key comes up.
        if (wParam == VK_SPACE && IsWindowEnabled(window))
            set_state(window, toggle ? static_cast<WORD>(state_of(window) ? 0 : 1) : 1);
        break;
    case WM_KEYUP:
    // With Alt held the release arrives as WM_SYSKEYUP; without this case the button would stay
    // down.
    case WM_SYSKEYUP:
        if (wParam == VK_SPACE && IsWindowEnabled(window)) {
            if (toggle)
                send_command(window, state_of(window));
            else if (set_state(window, 0))
                send_command(window, kBnClicked);
        }
        break;
    case WM_CHAR:
        if (!toggle && wParam == VK_TAB) {
            if (ctx.cycle_focus)
                ctx.cycle_focus(window);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        // A second press during a capture is ignored, which also protects the toggle's remembered
        // start state from being overwritten halfway.
        if (!IsWindowEnabled(window) || GetCapture() == window)
            return 0;
        if (toggle)
            *ctx.press_start_state = state_of(window);
        set_state(window, 1);
        // The capture brings moves and the release here even when they happen outside the button.
        SetCapture(window);
        if (!(GetWindowWord(window, FBW_FLAGS) & FBS_NOFOCUS))
            SetFocus(window);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() != window)
            return 0;
        // A push button follows the pointer out and back in. A toggle falls back to its start
        // state on leaving and does not change again until the release.
        if (!toggle)
            set_state(window, pointer_inside(window, lParam) ? 1 : 0);
        else if (!pointer_inside(window, lParam))
            set_state(window, *ctx.press_start_state);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        bool const inside = pointer_inside(window, lParam);
        if (!toggle) {
            // The state decides, not the pointer: dragging out has already brought the button up,
            // so letting go there posts nothing.
            if (set_state(window, 0))
                send_command(window, kBnClicked);
            return 0;
        }
        WORD const start = *ctx.press_start_state;
        // Released inside, the toggle ends opposite to its start: from 0 it stays down, from 1 it
        // comes up. Released outside it returns to its start, and the command is posted all the
        // same.
        set_state(window, inside ? static_cast<WORD>(start == 0 ? 1 : 0) : start);
        send_command(window, state_of(window));
        return 0;
    }
    case FBM_GETVALUE:
        return GetWindowWord(window, FBW_VALUE);
    case FBM_SETVALUE:
        SetWindowWord(window, FBW_VALUE, wParam);
        break;
    case FBM_GETSTATE:
        return state_of(window);
    case FBM_SETSTATE:
        // Only a pressed push button set to 0 counts as a click. A toggle changes silently, so its
        // owner can set it without getting a command back.
        if (set_state(window, wParam) && wParam == 0 && !toggle)
            send_command(window, kBnClicked);
        break;
    case FBM_SETKIND: {
        auto const style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
        // Replaces the style's whole low word; the private flags survive because they are kept in
        // FBW_FLAGS.
        SetWindowLong(window, GWL_STYLE, static_cast<LONG>((style & 0xFFFF0000u) | wParam));
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        break;
    }
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace fnbutton
} // namespace
