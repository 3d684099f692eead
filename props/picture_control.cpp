/*
 * Draws the sound's picture centred in its control, lets the user drag it across the screen, and
 * hands the sound to the window under the release point; it also paints the picture well of the
 * Properties dialog. ShowDocumentPicture makes a bitmap from the document's DIB, and
 * SetPictureBitmap works out its size and resting place, which painting, hit testing and dragging
 * read from the shared g_pic. A drag paints straight on the screen and puts the hidden pixels back
 * before a target is looked for. RegisterPictureClasses must run first, since it loads the default
 * bitmap and the grab cursor.
 */
#include "props/picture_control.h"

#include "controls/status_line.h"
#include "core/document.h"
#include "platform/desktop.h"
#include "platform/menu.h"
#include "props/properties_dialog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kGrabCursor = 251;
constexpr int kFrameSide = 32; // the square the picture sits in, and its largest size

HINSTANCE g_instance = 0;
HBITMAP g_default_bitmap = 0;
HCURSOR g_grab = 0;
// Stays null until SetPictureDropCopy is called, so each use tests it before the call.
bool (*g_drop_copy)() = nullptr;

// The one picture control.
struct PictureState {
    HWND window = 0;
    HBITMAP document_bitmap = 0; // made from the document's picture; stays until replaced
    // An extra reference, not an owner: after ShowDocumentPicture it is either document_bitmap or
    // the default bitmap.
    HBITMAP shown = 0;
    bool visible = false;
    int width = 0;
    int height = 0;
    POINT home{};
    POINT current{}; // screen coordinates during a drag
    bool dragging = false;
    POINT last{};          // screen position of the pointer at the previous drag step
    HBITMAP save_under = 0; // the screen pixels the dragged picture hides
};
PictureState g_pic;

POINT client_point(LPARAM lparam)
{
    // The casts keep the sign. With the mouse captured, a pointer 10 pixels left of the control
    // arrives as 0xFFF6, which must become -10 and not 65526.
    return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

bool over_picture(POINT p)
{
    return p.x >= g_pic.current.x && p.x < g_pic.current.x + g_pic.width && p.y >= g_pic.current.y &&
        p.y < g_pic.current.y + g_pic.height;
}

// Copies `width` x `height` pixels of `source` at (sx, sy) into `target` at (tx, ty).
void copy_bitmap(HDC screen, HBITMAP target, int tx, int ty, HBITMAP source, int sx, int sy)
{
    HDC to = CreateCompatibleDC(screen);
    HDC from = CreateCompatibleDC(screen);
    // The old objects are selected back before the contexts go, because a bitmap can be in only
    // one memory context at a time and cannot be deleted while selected. Target and source must
    // therefore be different bitmaps.
    HGDIOBJ old_to = SelectObject(to, target);
    HGDIOBJ old_from = SelectObject(from, source);
    BitBlt(to, tx, ty, g_pic.width, g_pic.height, from, sx, sy, SRCCOPY);
    SelectObject(from, old_from);
    SelectObject(to, old_to);
    DeleteDC(from);
    DeleteDC(to);
}

void bitmap_to_screen(HDC screen, HBITMAP bitmap, POINT at)
{
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(screen, at.x, at.y, g_pic.width, g_pic.height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// A new bitmap holding the screen area of the picture's size at `at`.
HBITMAP grab_screen(HDC screen, POINT at)
{
    HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(g_pic.width, 1), std::max(g_pic.height, 1));
    if (!bitmap)
        return 0;
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, g_pic.width, g_pic.height, screen, at.x, at.y, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

// Switches current from client to screen coordinates, with the picture's top-left corner at the
// pointer. Nothing is drawn yet, so save_under starts as plain screen pixels; the first drag_step
// draws the picture.
void begin_drag(POINT screen_point)
{
    SetCapture(g_pic.window);
    HDC screen = GetDC(0);
    g_pic.save_under = grab_screen(screen, screen_point);
    ReleaseDC(0, screen);
    g_pic.last = screen_point;
    g_pic.current = screen_point;
}

// Moves the dragged picture, composing old and new areas in memory so nothing flickers.
void drag_step(POINT screen_point)
{
    // The deltas run from the new position back to the old one. A pointer going from x = 100 to x
    // = 110 gives dx = -10, so current.x grows by 10 and the old area lies at -10 relative to the
    // new one.
    int const dx = g_pic.last.x - screen_point.x;
    int const dy = g_pic.last.y - screen_point.y;
    g_pic.last = screen_point;
    g_pic.current.x -= dx;
    g_pic.current.y -= dy;
    HDC screen = GetDC(0);
    HBITMAP fresh = grab_screen(screen, g_pic.current);
    if (fresh && g_pic.save_under) {
        // The fresh grab still shows the picture where the old and new areas overlap. Laying the
        // old saved pixels over that part leaves only true background, ready for the next step.
        copy_bitmap(screen, fresh, dx, dy, g_pic.save_under, 0, 0);
        // The old background now takes the part of the picture that overlaps it, so painting it
        // back at the old position last does not cut into the picture just drawn at the new one.
        copy_bitmap(screen, g_pic.save_under, -dx, -dy, g_pic.shown, 0, 0);
        bitmap_to_screen(screen, g_pic.shown, g_pic.current);
        bitmap_to_screen(screen, g_pic.save_under, POINT{g_pic.current.x + dx, g_pic.current.y + dy});
    }
    if (g_pic.save_under)
        DeleteObject(g_pic.save_under);
    g_pic.save_under = fresh;
    ReleaseDC(0, screen);
}

// The command id of the Edit menu's Paste item in `window`'s menu bar, or 0: the items
// are found by their first words, without regard to case.
UINT find_paste_command(HWND window)
{
    UINT command = 0;
    return FindMenuCommand(window, "&Edit", "&Paste", &command) ? command : 0;
}

// A drop where the desktop shows another program's window: when that window has an
// Edit menu with a Paste item, the sound goes on the clipboard and that program pastes it
// itself. `beep` says whether to beep when no window of another program takes it; a
// program that refuses the paste in the end brings the beep when it answers.
void drop_on_other_program(POINT screen_point, bool beep)
{
    using platform::desktop::ForeignWindow;
    platform::desktop::ForeignTarget target;
    ForeignWindow const found = platform::desktop::ForeignPasteTarget(screen_point, &target);
    if (found == ForeignWindow::Paste && g_drop_copy && g_drop_copy()) {
        platform::desktop::PasteIntoForeignWindow(target, [](bool pasted) {
            if (!pasted)
                MessageBeep(MB_ICONASTERISK);
        });
        return;
    }
    // A window that offers Paste also ends here when the copy could not be made, and beeps
    // whatever `beep` says. Only a spot with no foreign window and `beep` false stays silent.
    if (beep || found != ForeignWindow::None)
        MessageBeep(MB_ICONASTERISK);
}

void drop(POINT screen_point)
{
    HDC screen = GetDC(0);
    if (g_pic.save_under) {
        // The screen is restored before any target is told to paste, so no trace of the picture is
        // left on other windows. Then current goes back to client coordinates for painting and hit
        // testing.
        bitmap_to_screen(screen, g_pic.save_under, g_pic.current);
        DeleteObject(g_pic.save_under);
        g_pic.save_under = 0;
    }
    ReleaseDC(0, screen);
    g_pic.current = g_pic.home;

    HWND target = WindowFromPoint(screen_point);
    ReleaseCapture();
    if (!target) {
        drop_on_other_program(screen_point, false);
        return;
    }
    // The pointer may be over a child control, while the menu bar belongs to the top-level window,
    // so the search climbs until it meets a window that is not a child.
    while ((GetWindowLong(target, GWL_STYLE) & WS_CHILD) && GetParent(target))
        target = GetParent(target);

    HWND own_main = GetParent(g_pic.window);
    // The program's own main window counts as having no Paste command, so a drop there does not
    // paste the sound into itself.
    UINT const paste = target != own_main ? find_paste_command(target) : 0;
    if (paste != 0 && g_drop_copy && g_drop_copy()) {
        SetFocus(target);
        PostMessage(target, WM_COMMAND, paste, 0);
        return;
    }
    if (paste == 0) {
        // On the desktop another program's window may lie over this one's there.
        drop_on_other_program(screen_point, true);
        return;
    }
    // Reached only when a Paste item was found but no copy function is set or the copy failed.
    MessageBeep(MB_ICONASTERISK);
}

void paint_control(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    int const left = (client.right - kFrameSide) / 2;
    int const top = (client.bottom - kFrameSide) / 2;
    // The frame lies 2 pixels outside the 32-pixel square. In a client area 40 wide, left is 4 and
    // the frame runs from 2 to 38.
    DrawProgramSunkenFrame(dc, RECT{left - 2, top - 2, left + kFrameSide + 2, top + kFrameSide + 2});
    if (g_pic.visible && g_pic.shown) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, g_pic.shown);
        BitBlt(dc, g_pic.current.x, g_pic.current.y, g_pic.width, g_pic.height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

void paint_well(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT r{};
    GetClientRect(window, &r);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &r, face);
    DeleteObject(face);
    DrawProgramSunkenFrame(dc, r);
    r.left += 1;
    r.top += 1;
    r.right -= 1;
    r.bottom -= 1;
    BITMAP info{};
    // Once a file has been chosen, pictureUnchanged is false and the well draws only while
    // hdibProp holds a picture; otherwise it shows just the frame.
    if ((hdibProp || pictureUnchanged) && previewBitmap && GetObject(previewBitmap, sizeof info, &info)) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, previewBitmap);
        BitBlt(dc, (r.right - info.bmWidth) / 2, (r.bottom - info.bmHeight) / 2, info.bmWidth, info.bmHeight,
               memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

} // namespace

HBITMAP DibToBitmap(HGLOBAL dib)
{
    const void* bytes = GlobalLock(dib);
    HBITMAP bitmap = bytes ? platform::gdi::CreateBitmapFromPackedDib(0, bytes, GlobalSize(dib)) : 0;
    GlobalUnlock(dib);
    return bitmap;
}

HGLOBAL BitmapToDib(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || !GetObject(bitmap, sizeof info, &info))
        return 0;
    // Planes times bits per pixel gives the colour depth, which is then rounded up: 4 planes of 1
    // bit give 4, while 16 and 32 bits both give 24.
    int const bits = info.bmPlanes * info.bmBitsPixel;
    int const bit_count = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    return platform::gdi::CreatePackedDib(0, bitmap, bit_count);
}

bool RegisterPictureClasses(HINSTANCE instance)
{
    g_instance = instance;
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DIBCTLWNDPROC;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "dibctl";
    if (!RegisterClass(&wc))
        return false;
    // The same structure serves the second class, so "shadow" keeps the style, instance and
    // background brush set above.
    wc.lpfnWndProc = SHADOWWNDPROC;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "shadow";
    if (!RegisterClass(&wc))
        return false;
    g_default_bitmap = LoadBitmap(instance, MAKEINTRESOURCE(kDefaultPicture));
    g_grab = LoadCursor(instance, MAKEINTRESOURCE(kGrabCursor));
    return true;
}

void ReleasePictureResources()
{
    if (g_pic.document_bitmap)
        DeleteObject(g_pic.document_bitmap);
    if (g_pic.save_under)
        DeleteObject(g_pic.save_under);
    if (g_default_bitmap)
        DeleteObject(g_default_bitmap);
    // The shown handle needs no deletion of its own after ShowDocumentPicture, as it is one of the
    // bitmaps freed above. The reset also forgets the window.
    g_pic = PictureState{};
    g_default_bitmap = 0;
    g_grab = 0;
}

HWND PictureWindow() { return g_pic.window; }

void SetPictureDropCopy(bool (*copy_whole_sound)()) { g_drop_copy = copy_whole_sound; }

void SetPictureBitmap(HBITMAP bitmap)
{
    if (!bitmap)
        bitmap = g_default_bitmap;
    BITMAP info{};
    if (bitmap)
        GetObject(bitmap, sizeof info, &info);
    // Without a bitmap, info stays zero and so does the size. A 48 x 16 bitmap gives 32 x 16, and
    // in a 60 x 60 client area its home is (14, 22). Home is worked out only here.
    g_pic.width = std::min<int>(info.bmWidth, kFrameSide);
    g_pic.height = std::min<int>(info.bmHeight, kFrameSide);
    RECT client{};
    if (g_pic.window)
        GetClientRect(g_pic.window, &client);
    g_pic.home = POINT{(client.right - g_pic.width) / 2, (client.bottom - g_pic.height) / 2};
    g_pic.current = g_pic.home;
    g_pic.shown = bitmap;
    if (g_pic.window) {
        InvalidateRect(g_pic.window, nullptr, TRUE);
        UpdateWindow(g_pic.window);
    }
}

void ShowDocumentPicture()
{
    // Set before SetPictureBitmap, whose UpdateWindow paints at once and would otherwise draw an
    // empty frame.
    g_pic.visible = true;
    // For a moment shown may still name the deleted bitmap; SetPictureBitmap replaces it below
    // before anything is painted. A DIB that cannot be converted leaves 0, which brings up the
    // default picture.
    if (g_pic.document_bitmap)
        DeleteObject(g_pic.document_bitmap);
    g_pic.document_bitmap = Doc.Picture ? DibToBitmap(Doc.Picture) : 0;
    SetPictureBitmap(g_pic.document_bitmap);
}

void ClearDocumentPicture()
{
    g_pic.visible = false;
    if (Doc.Picture)
        GlobalFree(Doc.Picture);
    Doc.Picture = 0;
    std::memset(Doc.Label, 0, sizeof Doc.Label);
    std::memset(Doc.Description, 0, sizeof Doc.Description);
    if (g_pic.window) {
        InvalidateRect(g_pic.window, nullptr, TRUE);
        UpdateWindow(g_pic.window);
    }
}

bool PictureVisible() { return g_pic.visible; }

HBITMAP ShownPictureBitmap() { return g_pic.shown; }

bool HasDocumentPictureBitmap() { return g_pic.document_bitmap != 0; }

HGLOBAL DefaultPictureDib() { return BitmapToDib(g_default_bitmap); }

LRESULT DIBCTLWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        g_pic.window = window;
        return 0;
    case WM_DESTROY:
        if (g_pic.window == window) {
            if (g_pic.dragging)
                ReleaseCapture();
            g_pic.dragging = false;
            g_pic.window = 0;
        }
        return 0;
    case WM_PAINT:
        paint_control(window);
        return 0;
    case WM_MOUSEMOVE: {
        POINT p = client_point(lparam);
        if (g_pic.dragging) {
            SetCursor(g_grab);
            ClientToScreen(window, &p);
            drag_step(p);
        } else if (g_pic.visible) {
            // Outside a drag both the pointer and current are in client coordinates, so they can
            // be compared directly.
            SetCursor(over_picture(p) ? g_grab : LoadCursor(0, IDC_ARROW));
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (g_pic.visible && !g_pic.dragging) {
            POINT p = client_point(lparam);
            g_pic.dragging = over_picture(p);
            if (g_pic.dragging) {
                ClientToScreen(window, &p);
                begin_drag(p);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (g_pic.dragging) {
            POINT p = client_point(lparam);
            ClientToScreen(window, &p);
            drop(p);
            SetCursor(LoadCursor(0, IDC_ARROW));
            g_pic.dragging = false;
        }
        return 0;
    case WM_CLOSE:
        // Closing only releases bitmaps; the message does not reach DefWindowProc, so the window
        // itself stays. While the document picture is visible, shown is the same handle as
        // document_bitmap, hence one deletion.
        if (g_pic.document_bitmap) {
            if (g_pic.visible) {
                if (g_pic.shown && g_pic.shown != g_default_bitmap)
                    DeleteObject(g_pic.shown);
                if (g_pic.save_under)
                    DeleteObject(g_pic.save_under);
                g_pic.save_under = 0;
            } else {
                DeleteObject(g_pic.document_bitmap);
            }
            g_pic.document_bitmap = 0;
            g_pic.shown = 0;
        }
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT SHADOWWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the erase as done, because paint_well fills the whole client area itself and a
        // separate erase would flicker.
        return 1;
    case WM_PAINT:
        paint_well(window);
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}
