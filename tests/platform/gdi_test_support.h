#pragma once
// Small surfaces for the graphics tests: a memory context with a bitmap selected, and
// pixel helpers that print readably when a test fails.

#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gdi_test {

// A memory context over its own bitmap, colour or monochrome, filled white.
class Canvas {
public:
    Canvas(int width, int height, bool mono = false)
        : m_width(width)
        , m_height(height)
    {
        m_dc = CreateCompatibleDC(0);
        m_bitmap = mono ? CreateBitmap(width, height, 1, 1, nullptr) : CreateCompatibleBitmap(screen(), width, height);
        m_old = SelectObject(m_dc, m_bitmap);
        PatBlt(m_dc, 0, 0, width, height, WHITENESS);
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    Canvas(Canvas const&) = delete;
    Canvas& operator=(Canvas const&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y); }

    // One character per pixel: '#' black, '.' white, '?' anything else; rows joined by '|'.
    std::string picture() const { return picture(0, 0, m_width, m_height); }
    std::string picture(int x0, int y0, int width, int height) const
    {
        std::string out;
        for (int y = y0; y < y0 + height; ++y) {
            if (y > y0)
                out += '|';
            for (int x = x0; x < x0 + width; ++x) {
                COLORREF const c = at(x, y);
                out += c == RGB(0, 0, 0) ? '#' : c == RGB(255, 255, 255) ? '.' : '?';
            }
        }
        return out;
    }

    static HDC screen()
    {
        static HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        return dc;
    }

private:
    int m_width, m_height;
    HDC m_dc = 0;
    HBITMAP m_bitmap = 0;
    HGDIOBJ m_old = 0;
};

// Live graphics objects, counted after the stock objects and the tests' screen context
// exist (they appear with the first use and stay).
inline std::size_t live_objects()
{
    Canvas::screen();
    return platform::gdi::test::LiveObjectCount();
}

// The halftone pattern of the controls: rows alternating 0xAA and 0x55.
inline HBRUSH make_halftone_brush()
{
    WORD const rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP const pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH const brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return brush;
}

} // namespace gdi_test
