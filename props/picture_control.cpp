#include "props/picture_control.h"

#include "controls/status_line.h"
#include "core/document.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultPicture = 253;

HBITMAP g_default_bitmap = 0;
HBITMAP g_document_bitmap = 0; // made from a document picture; stays until replaced
HWND g_picture_window = 0;
HINSTANCE g_instance = 0;

// Draws `bitmap` centred in the client area, in a sunken frame on the button face.
void paint_centred(HWND window, HBITMAP bitmap)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &client, face);
    DeleteObject(face);
    DrawProgramSunkenFrame(dc, client);
    if (bitmap) {
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        int const width = std::min<int>(info.bmWidth, client.right - 4);
        int const height = std::min<int>(info.bmHeight, client.bottom - 4);
        BitBlt(dc, (client.right - width) / 2, (client.bottom - height) / 2, width, height, memory,
               (info.bmWidth - width) / 2, (info.bmHeight - height) / 2, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

HBITMAP shown_bitmap() { return g_document_bitmap ? g_document_bitmap : g_default_bitmap; }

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
    wc.lpfnWndProc = SHADOWWNDPROC;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "shadow";
    if (!RegisterClass(&wc))
        return false;
    g_default_bitmap = LoadBitmap(instance, MAKEINTRESOURCE(kDefaultPicture));
    return true;
}

void ReleasePictureResources()
{
    if (g_document_bitmap)
        DeleteObject(g_document_bitmap);
    if (g_default_bitmap)
        DeleteObject(g_default_bitmap);
    g_document_bitmap = 0;
    g_default_bitmap = 0;
}

HWND PictureWindow() { return g_picture_window; }

void ShowDocumentPicture()
{
    if (Doc.Picture) {
        if (HBITMAP bitmap = DibToBitmap(Doc.Picture)) {
            if (g_document_bitmap)
                DeleteObject(g_document_bitmap);
            g_document_bitmap = bitmap;
        }
    } else if (g_document_bitmap) {
        DeleteObject(g_document_bitmap);
        g_document_bitmap = 0;
    }
    if (g_picture_window)
        InvalidateRect(g_picture_window, nullptr, TRUE);
}

void ClearDocumentPicture()
{
    if (Doc.Picture)
        GlobalFree(Doc.Picture);
    Doc.Picture = 0;
    std::memset(Doc.Label, 0, sizeof Doc.Label);
    std::memset(Doc.Description, 0, sizeof Doc.Description);
    if (g_picture_window)
        InvalidateRect(g_picture_window, nullptr, TRUE);
}

bool HasDocumentPictureBitmap() { return g_document_bitmap != 0; }

HGLOBAL DefaultPictureDib() { return BitmapToDib(g_default_bitmap); }

LRESULT DIBCTLWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        g_picture_window = window;
        return 0;
    case WM_DESTROY:
        if (g_picture_window == window)
            g_picture_window = 0;
        return 0;
    case WM_PAINT:
        // After the document's picture is cleared the control shows the default one.
        paint_centred(window, Doc.Picture ? shown_bitmap() : g_default_bitmap);
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT SHADOWWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        paint_centred(window, Doc.Picture ? shown_bitmap() : 0);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}
