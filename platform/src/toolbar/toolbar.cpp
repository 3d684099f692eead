// The toolbar window: buttons laid out from the records, drawn from the image strip, a
// click tracked with the capture, and a timer that notices when the pointer has left.
#include "platform/toolbar.h"

#include "platform/resource.h"

#include <map>
#include <vector>

namespace {

// Creates a toolbar child window and runs it: CreateToolbar copies the caller's buttons, lays out
// a rectangle for each and stores the state in a map keyed by window handle, where the window
// procedure looks it up for each message. Mouse messages pass through hit() to a button index,
// which drives the pressed look, the hover notices and the repaint. Hover and leave notices are
// sent to the parent at once, while a completed click is posted. The buttons and rects vectors
// share one index, so a change to the buttons needs a new layout(). Entry and image strip live
// until WM_NCDESTROY.
constexpr char kClassName[] = "VtxToolbar";
constexpr int kLeftMargin = 6;
constexpr int kTop = 2;
constexpr UINT kLeaveTimer = 1;
constexpr UINT kLeaveCheckMs = 100;

struct Toolbar {
    HWND parent = 0;
    WORD id = 0;
    HBITMAP strip = 0;
    int image_count = 0;
    std::vector<TBBUTTON> buttons;
    std::vector<RECT> rects;
    int pressed = -1;       // the button the left button went down on, while tracking
    // True while the pointer is over the pressed button; it goes false when the pointer slides
    // off, though pressed keeps its index until the release.
    bool pressed_look = false;
    int hovered = -1;       // the button last announced to the parent
    bool watching = false;  // the leave timer runs
};

std::map<HWND, Toolbar>& toolbars()
{
    static std::map<HWND, Toolbar> all;
    return all;
}

Toolbar* find(HWND window)
{
    auto it = toolbars().find(window);
    return it == toolbars().end() ? nullptr : &it->second;
}

void layout(Toolbar& tb)
{
    tb.rects.clear();
    int x = kLeftMargin;
    for (auto const& b : tb.buttons) {
        if (b.fsState & TBSTATE_HIDDEN) {
            // A hidden button still gets an empty rectangle, so that rects[i] goes on describing
            // buttons[i]; x does not advance, and the next button closes the gap.
            tb.rects.push_back({x, kTop, x, kTop});
            continue;
        }
        int const width = (b.fsStyle & TBSTYLE_SEP) ? kToolbarSeparatorWidth : kToolbarButtonWidth;
        tb.rects.push_back({x, kTop, x + width, kTop + kToolbarButtonHeight});
        x += width;
    }
}

bool is_button(Toolbar const& tb, int index)
{
    auto const& b = tb.buttons[static_cast<std::size_t>(index)];
    return !(b.fsStyle & TBSTYLE_SEP) && !(b.fsState & TBSTATE_HIDDEN);
}

int hit(Toolbar const& tb, POINT p)
{
    for (int i = 0; i < static_cast<int>(tb.rects.size()); ++i) {
        RECT const& r = tb.rects[static_cast<std::size_t>(i)];
        // Right and bottom edges are exclusive, so the column where two buttons touch belongs to
        // the right one. Disabled buttons count as hits too; the click handler filters them.
        if (is_button(tb, i) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return i;
    }
    return -1;
}

void fill(HDC dc, int x, int y, int w, int h, int colour)
{
    RECT r{x, y, x + w, y + h};
    // Windows accepts a system colour index plus one in place of a brush handle; the one keeps
    // colour 0 from reading as a null brush.
    FillRect(dc, &r, static_cast<HBRUSH>(colour + 1));
}

// A button: a frame in the window-frame colour with its corners left out, then a raised
// bevel (highlight top and left, shadow bottom and right) or, pressed, a shadow along the
// top and left with the image moved down and right by one pixel.
void draw_button(HDC dc, HDC strip_dc, Toolbar const& tb, int index)
{
    RECT const r = tb.rects[static_cast<std::size_t>(index)];
    int const w = r.right - r.left, h = r.bottom - r.top;
    bool const down = index == tb.pressed && tb.pressed_look;
    fill(dc, r.left, r.top, w, h, COLOR_BTNFACE);
    fill(dc, r.left + 1, r.top, w - 2, 1, COLOR_WINDOWFRAME);
    fill(dc, r.left + 1, r.bottom - 1, w - 2, 1, COLOR_WINDOWFRAME);
    fill(dc, r.left, r.top + 1, 1, h - 2, COLOR_WINDOWFRAME);
    fill(dc, r.right - 1, r.top + 1, 1, h - 2, COLOR_WINDOWFRAME);
    if (down) {
        fill(dc, r.left + 1, r.top + 1, w - 2, 1, COLOR_BTNSHADOW);
        fill(dc, r.left + 1, r.top + 1, 1, h - 2, COLOR_BTNSHADOW);
    } else {
        // The shadow is drawn after the highlight and overlaps its ends. With r.left 0 and w 24
        // the highlight covers columns 1 to 21, the shadow then takes 21 and 22, and the frame
        // keeps 23.
        fill(dc, r.left + 1, r.top + 1, w - 3, 1, COLOR_BTNHIGHLIGHT);
        fill(dc, r.left + 1, r.top + 1, 1, h - 3, COLOR_BTNHIGHLIGHT);
        fill(dc, r.left + 1, r.bottom - 3, w - 2, 2, COLOR_BTNSHADOW);
        fill(dc, r.right - 3, r.top + 1, 2, h - 2, COLOR_BTNSHADOW);
    }
    int const image = tb.buttons[static_cast<std::size_t>(index)].iBitmap;
    // An image index outside the strip leaves a blank button with its frame and bevel.
    if (image < 0 || image >= tb.image_count || !strip_dc)
        return;
    int const shift = down ? 1 : 0;
    int const x = r.left + (w - kToolbarImageWidth) / 2 + shift;
    int const y = r.top + (h - kToolbarImageHeight) / 2 + shift;
    BitBlt(dc, x, y, kToolbarImageWidth, kToolbarImageHeight, strip_dc, image * kToolbarImageWidth, 0, SRCCOPY);
}

void paint(HWND window, Toolbar const& tb)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
    HDC strip_dc = CreateCompatibleDC(dc);
    HGDIOBJ old = strip_dc ? SelectObject(strip_dc, tb.strip) : 0;
    for (int i = 0; i < static_cast<int>(tb.buttons.size()); ++i)
        if (is_button(tb, i))
            draw_button(dc, strip_dc, tb, i);
    if (strip_dc) {
        // The strip must be out of the DC before the DC goes: it belongs to the Toolbar and is
        // selected again at the next paint.
        SelectObject(strip_dc, old);
        DeleteDC(strip_dc);
    }
    EndPaint(window, &ps);
}

void redraw_button(HWND window, Toolbar const& tb, int index)
{
    if (index < 0)
        return;
    InvalidateRect(window, &tb.rects[static_cast<std::size_t>(index)], FALSE);
    // Paints now instead of when the queue is empty, so a press shows before the mouse handler
    // returns. Callers must therefore update pressed and pressed_look first.
    UpdateWindow(window);
}

void notify(Toolbar const& tb, WORD code, WORD low)
{
    // The notice code travels in the high word of lParam and its argument in the low word: low 5
    // with code 2 gives 0x00020005. wParam holds the toolbar's own id, unlike a click, where it
    // holds the button's command.
    SendMessage(tb.parent, WM_COMMAND, tb.id, MAKELONG(low, code));
}

void pointer_at(HWND window, Toolbar& tb, POINT p)
{
    int const over = hit(tb, p);
    if (tb.pressed >= 0) {
        bool const look = over == tb.pressed;
        if (look != tb.pressed_look) {
            tb.pressed_look = look;
            redraw_button(window, tb, tb.pressed);
        }
    }
    if (!tb.watching) {
        SetTimer(window, kLeaveTimer, kLeaveCheckMs, nullptr);
        tb.watching = true;
    }
    // Moving onto a gap keeps hovered as it was, so coming back to the same button is not
    // announced again. The field is set before the send, so a mouse message handled during it does
    // not repeat the notice.
    if (over >= 0 && over != tb.hovered) {
        tb.hovered = over;
        notify(tb, TBN_BUTTONHOVER, tb.buttons[static_cast<std::size_t>(over)].idCommand);
    }
}

// The pointer has left once the window under it is no longer the toolbar (a press being
// tracked waits for its release).
void check_left(HWND window, Toolbar& tb)
{
    // The timer keeps running during a press, so a pointer that ended up outside is noticed at a
    // tick after the release.
    if (tb.pressed >= 0)
        return;
    POINT p{};
    GetCursorPos(&p);
    if (WindowFromPoint(p) == window)
        return;
    KillTimer(window, kLeaveTimer);
    tb.watching = false;
    // Forgetting the button makes the next entry announce it again, even if it is the same one.
    tb.hovered = -1;
    notify(tb, TBN_LEAVE, window);
}

POINT point_of(LPARAM lParam)
{
    // The coordinates are signed: with the capture held the pointer can be left of or above the
    // window, and 0xFFFF has to become -1, not 65535.
    return {static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
}

LRESULT TOOLBARWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Toolbar* tb = find(window);
    // There is no entry while CreateWindow is still running, nor after WM_NCDESTROY has erased it;
    // such messages get the default handling.
    if (!tb)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        paint(window, *tb);
        return 0;
    case WM_ERASEBKGND:
        // paint() fills the whole background itself, so erasing first would only add flicker.
        return 1;
    case WM_MOUSEMOVE:
        pointer_at(window, *tb, point_of(lParam));
        return 0;
    case WM_LBUTTONDOWN: {
        POINT const p = point_of(lParam);
        // Run before the press is recorded, so that a click arriving without a move still
        // announces the button and starts the leave timer.
        pointer_at(window, *tb, p);
        int const over = hit(*tb, p);
        if (over < 0 || !(tb->buttons[static_cast<std::size_t>(over)].fsState & TBSTATE_ENABLED))
            return 0;
        tb->pressed = over;
        tb->pressed_look = true;
        SetCapture(window);
        redraw_button(window, *tb, over);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (tb->pressed < 0)
            return 0;
        int const released = tb->pressed;
        bool const on_it = hit(*tb, point_of(lParam)) == released;
        tb->pressed = -1;
        tb->pressed_look = false;
        if (GetCapture() == window)
            ReleaseCapture();
        redraw_button(window, *tb, released);
        // Letting go elsewhere cancels the click. The command is posted, so the parent acts on it
        // after this handler has finished with tb.
        if (on_it)
            PostMessage(tb->parent, WM_COMMAND, tb->buttons[static_cast<std::size_t>(released)].idCommand,
                        MAKELONG(window, 0));
        return 0;
    }
    // The system is ending the capture, for instance for a dialog: the press is dropped and the
    // button raised again without a command.
    case WM_CANCELMODE:
        if (tb->pressed >= 0) {
            int const released = tb->pressed;
            tb->pressed = -1;
            tb->pressed_look = false;
            if (GetCapture() == window)
                ReleaseCapture();
            redraw_button(window, *tb, released);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kLeaveTimer)
            check_left(window, *tb);
        return 0;
    case WM_NCDESTROY: {
        DeleteObject(tb->strip);
        // tb dangles from here on, which is why the default handling below uses just the message's
        // own arguments.
        toolbars().erase(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

bool ensure_class()
{
    WNDCLASS existing;
    if (GetClassInfo(0, kClassName, &existing))
        return true;
    WNDCLASS wc;
    wc.lpfnWndProc = TOOLBARWNDPROC;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return platform::wm::RegisterSystemClass(&wc) != 0;
}

} // namespace

HWND CreateToolbar(HWND parent, DWORD style, WORD id, int image_count, HINSTANCE bitmap_instance, WORD bitmap_id,
                   const TBBUTTON* buttons, int button_count)
{
    if (!IsWindow(parent) || image_count < 0 || button_count < 0 || (button_count > 0 && !buttons))
        return 0;
    if (!ensure_class())
        return 0;
    HBITMAP const strip = LoadBitmap(bitmap_instance, MAKEINTRESOURCE(bitmap_id));
    if (!strip)
        return 0;
    RECT client{};
    GetClientRect(parent, &client);
    // The toolbar is forced to be a child whatever style says, and takes the width the parent's
    // client area has at this moment.
    HWND const window = CreateWindow(kClassName, "", (style | WS_CHILD) & ~WS_POPUP, 0, 0, client.right - client.left,
                                     kToolbarHeight, parent, static_cast<HMENU>(id), GetWindowInstance(parent),
                                     nullptr);
    if (!window) {
        // Until the state is stored in the map nothing else owns the strip, so a failed creation
        // must delete it here.
        DeleteObject(strip);
        return 0;
    }
    Toolbar tb;
    tb.parent = parent;
    tb.id = id;
    tb.strip = strip;
    tb.image_count = image_count;
    tb.buttons.assign(buttons, buttons + button_count);
    layout(tb);
    toolbars()[window] = std::move(tb);
    // Whatever was drawn during creation came from the default procedure; this asks for a paint
    // that finds the entry.
    InvalidateRect(window, nullptr, TRUE);
    return window;
}

namespace platform::toolbar {

RECT ButtonRect(HWND toolbar, int index)
{
    Toolbar const* tb = find(toolbar);
    // An unknown window or index yields an empty rectangle, as does a hidden button, though that
    // one keeps its position.
    if (!tb || index < 0 || index >= static_cast<int>(tb->rects.size()))
        return {};
    return tb->rects[static_cast<std::size_t>(index)];
}

bool IsButtonDrawnPressed(HWND toolbar, int index)
{
    Toolbar const* tb = find(toolbar);
    return tb && index >= 0 && index == tb->pressed && tb->pressed_look;
}

} // namespace platform::toolbar
