#pragma once
// The colours and brushes the self-drawn controls paint with: the button face, its shadow
// and highlight, the text and the window frame, and a one-pixel checkerboard for focus
// frames and disabled pictures. The colours are read once, when the set is made; a later
// change of the system colours is not picked up. The program keeps one set and the
// control library another of its own; the type and the drawing helpers are header-only
// so that each binary carries its own copy.

#include "platform/gdi.h"

struct ControlColors {
    COLORREF faceColor = 0;
    COLORREF shadowColor = 0;
    COLORREF textColor = 0;
    COLORREF highlightColor = 0;
    COLORREF pressedTextColor = 0;
    COLORREF frameColor = 0;
    HBRUSH faceBrush = 0;
    HBRUSH shadowBrush = 0;
    HBRUSH textBrush = 0;
    HBRUSH highlightBrush = 0;
    HBRUSH frameBrush = 0;
    HBRUSH halftoneBrush = 0;
};

// Reads the system colours and makes each of the five solid brushes that does not exist
// yet. A brush that cannot be made stays 0; painting with it then draws nothing.
inline void MakeControlColors(ControlColors& c)
{
    c.faceColor = GetSysColor(COLOR_BTNFACE);
    c.shadowColor = GetSysColor(COLOR_BTNSHADOW);
    c.textColor = GetSysColor(COLOR_BTNTEXT);
    c.highlightColor = GetSysColor(COLOR_BTNHIGHLIGHT);
    c.pressedTextColor = GetSysColor(COLOR_BTNTEXT);
    if (c.pressedTextColor == c.faceColor)
        c.pressedTextColor = c.textColor;
    c.frameColor = GetSysColor(COLOR_WINDOWFRAME);
    auto make = [](HBRUSH& brush, COLORREF color) {
        if (!brush)
            brush = CreateSolidBrush(color);
    };
    make(c.faceBrush, c.faceColor);
    make(c.shadowBrush, c.shadowColor);
    make(c.textBrush, c.textColor);
    make(c.highlightBrush, c.highlightColor);
    make(c.frameBrush, c.frameColor);
}

// The 8 x 8 one-pixel checkerboard (rows 0xAA and 0x55); 0 when it cannot be made.
inline HBRUSH MakeHalftoneBrush()
{
    WORD const rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP const pattern = CreateBitmap(8, 8, 1, 1, rows);
    if (!pattern)
        return 0;
    HBRUSH const brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return brush;
}

// Deletes every brush of the set that exists and clears it.
inline void DeleteControlColors(ControlColors& c)
{
    for (HBRUSH* brush : {&c.faceBrush, &c.shadowBrush, &c.textBrush, &c.highlightBrush, &c.frameBrush,
                          &c.halftoneBrush}) {
        if (*brush)
            DeleteObject(*brush);
        *brush = 0;
    }
}

// A rectangle of `width` x `height` at (x, y) in the brush (pattern copy).
inline void FillBar(HDC dc, HBRUSH brush, int x, int y, int width, int height)
{
    if (!brush || width <= 0 || height <= 0)
        return;
    HGDIOBJ const old = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATCOPY);
    SelectObject(dc, old);
}

// A one-pixel outline of the rectangle with its four corner pixels left out.
inline void OutlineWithoutCorners(HDC dc, HBRUSH brush, RECT r)
{
    int const w = r.right - r.left, h = r.bottom - r.top;
    FillBar(dc, brush, r.left + 1, r.top, w - 2, 1);
    FillBar(dc, brush, r.left + 1, r.bottom - 1, w - 2, 1);
    FillBar(dc, brush, r.left, r.top + 1, 1, h - 2);
    FillBar(dc, brush, r.right - 1, r.top + 1, 1, h - 2);
}

// The sunken frame: shadow on the left column and the top row, highlight on the right
// column and the bottom row.
inline void DrawSunkenFrame(HDC dc, ControlColors const& c, RECT r)
{
    int const w = r.right - r.left, h = r.bottom - r.top;
    FillBar(dc, c.shadowBrush, r.left, r.top, 1, h);
    FillBar(dc, c.shadowBrush, r.left, r.top, w, 1);
    FillBar(dc, c.highlightBrush, r.right - 1, r.top + 1, 1, h - 1);
    FillBar(dc, c.highlightBrush, r.left + 1, r.bottom - 1, w - 1, 1);
}
