#pragma once
// The graphics layer: device contexts over the virtual screen, memory bitmaps and
// metafiles; bitmaps (the screen's true-colour format and monochrome); block transfers
// with every ternary raster operation; brushes, pens, fonts and text; device-independent
// bitmaps; metafiles in the standard byte layout; PNG snapshots.
//
// Handles are 16-bit indices into one object table. Values below 32 are never handed
// out, so a system colour index + 1 can stand for that colour's brush (FillRect accepts
// it, as class backgrounds do). Coordinates are plain ints.
//
// Every function tolerates handles that are not live objects of the right kind: it does
// nothing and returns 0 (or FALSE, or a null handle).

#include "platform/memory.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using HGDIOBJ = HANDLE;
using HDC = HANDLE;
using HBITMAP = HANDLE;
using HBRUSH = HANDLE;
using HPEN = HANDLE;
using HFONT = HANDLE;
using HICON = HANDLE;
using HMETAFILE = HANDLE;
using HINSTANCE = HANDLE;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF color) { return static_cast<BYTE>(color & 0xFF); }
constexpr BYTE GetGValue(COLORREF color) { return static_cast<BYTE>((color >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF color) { return static_cast<BYTE>((color >> 16) & 0xFF); }

struct POINT {
    int x = 0;
    int y = 0;
    friend bool operator==(POINT const&, POINT const&) = default;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
    friend bool operator==(SIZE const&, SIZE const&) = default;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(RECT const&, RECT const&) = default;
};

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);

// ---------------------------------------------------------------------------------
// Objects

constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_METADC = 4;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_METAFILE = 9;
constexpr int OBJ_MEMDC = 10;
constexpr int OBJ_ICON = 100; // the layer's own kind for icons

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;

// A stock object, never deleted (DeleteObject on it does nothing and returns TRUE).
HGDIOBJ GetStockObject(int index);

// Selects a bitmap, brush, pen or font into the context and returns the object it
// replaces, or 0 when the handle is not such an object, when a bitmap is already selected
// into another context or is of a format the context cannot take.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a pen, brush, font or bitmap. Refused (FALSE) while the object is selected into
// a context, so no context is ever left drawing with a dead object.
BOOL DeleteObject(HGDIOBJ object);
// Copies at most `bytes` of the object's description (BITMAP, LOGBRUSH, LOGPEN, LOGFONT)
// and returns the number copied; 0 for a bad handle.
int GetObject(HGDIOBJ object, int bytes, void* buffer);
// OBJ_* of a live object, 0 otherwise.
DWORD GetObjectType(HGDIOBJ object);

// ---------------------------------------------------------------------------------
// Device contexts

// A memory context compatible with `dc` (0: the screen). It starts with a 1 x 1
// monochrome bitmap selected, so a bitmap made compatible with it is monochrome until a
// colour bitmap is selected.
HDC CreateCompatibleDC(HDC dc);
// "DISPLAY" gives a context onto the whole screen; any other driver gives 0.
HDC CreateDC(const char* driver, const char* device, const char* output, const void* init);
// Deletes a memory, screen or metafile-less context; the objects selected stay alive.
BOOL DeleteDC(HDC dc);

// Saves the context's state (selected objects, colours, modes, mapping, clip, current
// position) and returns its level (1, 2, ...); 0 on failure.
int SaveDC(HDC dc);
// Restores level `saved` (a negative value counts back from the latest), dropping the
// levels above it. FALSE when there is no such level.
BOOL RestoreDC(HDC dc, int saved);

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;

constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// The setters return the previous value (0 or CLR_INVALID for a bad context).
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);

// Mapping: device = viewport origin + (logical - window origin) x viewport extent /
// window extent. MM_TEXT fixes both extents at 1; MM_ANISOTROPIC lets them be set;
// MM_ISOTROPIC keeps one logical unit as wide as high. Other modes are refused (0).
constexpr int MM_TEXT = 1;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
// The 16-bit forms: each returns the previous value packed as MAKELONG(x, y).
DWORD SetWindowOrg(HDC dc, int x, int y);
DWORD SetWindowExt(HDC dc, int x, int y);
DWORD SetViewportOrg(HDC dc, int x, int y);
DWORD SetViewportExt(HDC dc, int x, int y);
DWORD GetWindowOrg(HDC dc);
DWORD GetWindowExt(HDC dc);
DWORD GetViewportOrg(HDC dc);
DWORD GetViewportExt(HDC dc);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);
DWORD SetBrushOrg(HDC dc, int x, int y);

// Clipping, in logical coordinates. Results: the region kind below.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// The bounding box of what can be drawn, in logical coordinates.
int GetClipBox(HDC dc, RECT* rect);
BOOL RectVisible(HDC dc, const RECT* rect);
BOOL PtVisible(HDC dc, int x, int y);

constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int TECHNOLOGY = 2;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_METAFILE = 5;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;
// The display: 96 pixels per inch, one plane of 24 bits.
int GetDeviceCaps(HDC dc, int index);

// ---------------------------------------------------------------------------------
// System colours

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int kSystemColorCount = 21;

// The colour of the classic light-gray scheme; 0 for an unknown index.
DWORD GetSysColor(int index);
// Changes system colours (for tests); unknown indices are skipped.
BOOL SetSysColors(int count, const int* indices, const COLORREF* colors);

// ---------------------------------------------------------------------------------
// Bitmaps

struct BITMAP {
    int bmType = 0;
    int bmWidth = 0;
    int bmHeight = 0;
    int bmWidthBytes = 0; // bytes of one row in the CreateBitmap layout (16-bit aligned)
    BYTE bmPlanes = 0;
    BYTE bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// The largest bitmap side, and the most pixels one bitmap may have.
constexpr int kMaxBitmapSide = 32767;
constexpr std::int64_t kMaxBitmapPixels = 64LL * 1024 * 1024;

// A bitmap of planes x bits per pixel: 1 gives monochrome, 24 or 32 the screen's colour
// format (any other depth also makes a colour bitmap, but then `bits` must be null).
// `bits`, when given, hold rows top first, each padded to an even number of bytes: 1 bit
// per pixel with the most significant bit leftmost (1 = white), or blue, green, red bytes
// (24) or blue, green, red, unused (32). Sides of 0 give a 1 x 1 monochrome bitmap.
// 0 when a side is negative or too large, or memory is short.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// A bitmap in the format of `dc`: colour for the screen and for windows, that of the
// selected bitmap for a memory context. New pixels are black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Copies bitmap bits in the CreateBitmap layout; returns bytes copied.
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);

// ---------------------------------------------------------------------------------
// Ternary raster operations: bits 16-23 are the truth table over pattern, source and
// destination (bit (P << 2 | S << 1 | D) gives the result).

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Block transfers in logical coordinates, clipped to the context. A monochrome source on a
// colour destination gives its white pixels the destination's background colour and its
// black pixels the text colour; a colour source on a monochrome destination gives white
// where the pixel equals the source context's background colour and black elsewhere.
// Monochrome pattern brushes are coloured the same way, aligned to the context's origin.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop);
// Negative extents mirror. Shrinking combines the dropped pixels by AND (black on white),
// by OR (white on black) or drops them (colour on colour).
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
    int source_height, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---------------------------------------------------------------------------------
// Brushes and pens

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_DIBPATTERN = 5;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    int lbHatch = 0;
};

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth{};
    COLORREF lopnColor = 0;
};

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// A brush of the bitmap's pixels (the brush keeps its own copy). A monochrome bitmap's
// brush is coloured by the destination's text (black bits) and background (white bits).
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Pens draw 1-pixel-wide lines unless wider; the dashed styles draw solid.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);

// `brush` may be a brush or a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A 1-pixel frame inside the rectangle.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Outlined with the pen (inside the rectangle, right and bottom edges excluded) and filled
// with the brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Returns the previous position as MAKELONG(x, y).
DWORD MoveTo(HDC dc, int x, int y);
DWORD GetCurrentPosition(HDC dc);
// A line in the pen to (x, y), the end point excluded.
BOOL LineTo(HDC dc, int x, int y);

// ---------------------------------------------------------------------------------
// Icons

// An icon from an AND mask (1 bit per pixel) and an XOR image (in CreateBitmap's
// layout; 1 or 24/32 bits per pixel). Drawing keeps the destination where the mask is 1
// and combines the image by exclusive or.
HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bits_per_pixel, const void* and_bits,
    const void* xor_bits);
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// ---------------------------------------------------------------------------------
// Fonts and text

constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OEM_CHARSET = 255;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;
constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    int lfHeight = 0; // < 0: character height in pixels; > 0: cell height; 0: default
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmFirstChar = 0;
    BYTE tmLastChar = 0;
    BYTE tmDefaultChar = 0;
    BYTE tmBreakChar = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
    int tmOverhang = 0;
    int tmDigitizedAspectX = 0;
    int tmDigitizedAspectY = 0;
};

// Fonts come from the installed sans, serif and monospaced faces: a face name that asks for
// a serif ("roman", "Tms Rmn", "Times...") or FF_ROMAN gets the serif face, "Courier",
// FIXED_PITCH or FF_MODERN the monospaced one, everything else ("Helv", "MS Sans Serif",
// "System", "") the sans face; weights of 600 and more get the bold face. Text is
// rendered without anti-aliasing, hinted, at the height asked for.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
    BYTE strike_out, BYTE charset, BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
    const char* face);
HFONT CreateFontIndirect(const LOGFONT* font);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
int GetTextFace(HDC dc, int bytes, char* face);
// Width and height of the first `count` characters, packed as MAKELONG(cx, cy).
DWORD GetTextExtent(HDC dc, const char* text, int count);
BOOL GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size);

constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);

// Draws the characters with the cell's reference point at (x, y), filling the cell with
// the background colour first in opaque mode.
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);

constexpr UINT ETO_GRAYED = 0x0001;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
// ETO_OPAQUE fills `rect` with the background colour; ETO_CLIPPED clips the text to it.
// `dx`, when given, holds the advance after each character.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx);

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_TABSTOP = 0x0080;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_EXTERNALLEADING = 0x0200;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
// Formatted text in a rectangle: "&x" underlines x and "&&" shows "&" unless DT_NOPREFIX;
// lines break at "\n" (or "\r\n") unless DT_SINGLELINE, and at spaces with DT_WORDBREAK.
// `count` -1 means up to the terminating zero. Returns the height of the text;
// DT_CALCRECT only measures, setting the rectangle's right and bottom.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format);

// Draws a string grayed: its pixels in a one-pixel checkerboard, in the brush (0: the
// text colour). Without an output function `data` is the text (count 0: up to the zero);
// with one, the function draws into a monochrome context of width x height (0 x 0: the
// text's extent) and the black pixels it leaves are grayed.
using GRAYSTRINGPROC = BOOL (*)(HDC dc, LPARAM data, int count);
BOOL GrayString(
    HDC dc, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, int count, int x, int y, int width, int height);

// ---------------------------------------------------------------------------------
// Device-independent bitmaps

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 0x00000004;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPCOREHEADER) == 12 && sizeof(BITMAPFILEHEADER) == 14);

// The DIB functions read a 40-byte (or longer) info header or a 12-byte core header
// (biSize 12, bcWidth...), RGB colour tables (4-byte entries, or 3-byte after a core
// header), uncompressed rows of 1, 4, 8 or 24 bits, bottom row first (a negative height
// in a 40-byte header means top row first), each padded to 4 bytes. A header that is not
// such a picture, or whose sizes overflow, is refused (0). The caller's buffers must hold
// what the header says; the packed-DIB functions in platform::gdi check that as well.

// A bitmap compatible with `dc` of the header's size, initialised from `bits` when `init`
// is CBM_INIT.
HBITMAP CreateDIBitmap(
    HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
// Sets `lines` rows of the bitmap starting at DIB row `start` (counted from the bottom).
// Returns the rows set.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Fills `info`'s colour table and, when `bits` is given, `lines` rows starting at DIB row
// `start`, at the header's bit count (1, 4, 8 or 24; the colours are matched to the
// nearest of the table: black and white, the 16 standard colours, or a 256-colour cube
// with grays). With `bits` null and a bit count of 0 only the header is filled in.
// Returns the rows written (or 1 for a header-only call).
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// Copies the rectangle (source_x, source_y, width, height) of a DIB, in DIB coordinates
// with y up from the bottom row, to the device. `bits` hold `lines` rows starting at DIB
// row `start`. Returns the rows drawn.
int SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, int source_x, int source_y, UINT start, UINT lines,
    const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
    int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// ---------------------------------------------------------------------------------
// Metafiles

struct METAFILEPICT {
    std::int16_t mm;
    std::int16_t xExt;
    std::int16_t yExt;
    HMETAFILE hMF;
};
static_assert(sizeof(METAFILEPICT) == 8, "the picture block is 8 bytes");

// Starts recording: `file` null records in memory, otherwise the picture is also written
// to that file when it is closed. Drawing calls on the returned context are recorded.
HDC CreateMetaFile(const char* file);
// Ends the recording and returns the picture (0 when writing failed or the context is
// not a metafile context). The context is gone afterwards.
HMETAFILE CloseMetaFile(HDC dc);
BOOL DeleteMetaFile(HMETAFILE metafile);
// Plays the picture into the context; its state is saved and restored around it. Records
// that are malformed end the playback (FALSE); unknown records are skipped.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
// The picture's bytes in a new global block (the standard metafile layout); the metafile
// handle is gone afterwards, as the block now holds the picture. 0 on failure.
HGLOBAL GetMetaFileBits(HMETAFILE metafile);
// A metafile from a global block holding the standard layout; the block becomes the
// metafile's. 0 when the block is not a well-formed metafile (the block is then left).
HMETAFILE SetMetaFileBits(HGLOBAL bits);
HMETAFILE GetMetaFile(const char* file);
HMETAFILE CopyMetaFile(HMETAFILE metafile, const char* file);

// Metafile record functions.
constexpr WORD META_SETBKCOLOR = 0x0201;
constexpr WORD META_SETBKMODE = 0x0102;
constexpr WORD META_SETMAPMODE = 0x0103;
constexpr WORD META_SETROP2 = 0x0104;
constexpr WORD META_SETSTRETCHBLTMODE = 0x0107;
constexpr WORD META_SETTEXTALIGN = 0x012E;
constexpr WORD META_SETTEXTCOLOR = 0x0209;
constexpr WORD META_SETWINDOWORG = 0x020B;
constexpr WORD META_SETWINDOWEXT = 0x020C;
constexpr WORD META_SETVIEWPORTORG = 0x020D;
constexpr WORD META_SETVIEWPORTEXT = 0x020E;
constexpr WORD META_LINETO = 0x0213;
constexpr WORD META_MOVETO = 0x0214;
constexpr WORD META_INTERSECTCLIPRECT = 0x0416;
constexpr WORD META_RECTANGLE = 0x041B;
constexpr WORD META_SETPIXEL = 0x041F;
constexpr WORD META_TEXTOUT = 0x0521;
constexpr WORD META_PATBLT = 0x061D;
constexpr WORD META_SAVEDC = 0x001E;
constexpr WORD META_RESTOREDC = 0x0127;
constexpr WORD META_SELECTOBJECT = 0x012D;
constexpr WORD META_DELETEOBJECT = 0x01F0;
constexpr WORD META_CREATEPENINDIRECT = 0x02FA;
constexpr WORD META_CREATEFONTINDIRECT = 0x02FB;
constexpr WORD META_CREATEBRUSHINDIRECT = 0x02FC;
constexpr WORD META_DIBCREATEPATTERNBRUSH = 0x0142;
constexpr WORD META_EXTTEXTOUT = 0x0A32;
constexpr WORD META_SETDIBTODEV = 0x0D33;
constexpr WORD META_DIBBITBLT = 0x0940;
constexpr WORD META_DIBSTRETCHBLT = 0x0B41;
constexpr WORD META_STRETCHDIB = 0x0F43;

// ---------------------------------------------------------------------------------
// The layer's own interface: the screen, contexts for the window manager, packed DIBs
// with sizes checked against their block, snapshots.

namespace platform::gdi {

constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;

// Resizes the virtual screen (its pixels become the desktop colour). FALSE for sizes
// outside 1..kMaxBitmapSide or when memory is short.
BOOL SetScreenSize(int width, int height);
SIZE GetScreenSize();

// A context onto the screen whose logical (0, 0) is at `origin` in screen pixels and
// which draws only inside `visible` (screen rectangles; none given: the whole screen).
// The window manager makes window contexts this way.
HDC CreateScreenDC(POINT origin, std::span<const RECT> visible = {});
// Moves and re-clips such a context (for a window that moved or was covered).
BOOL SetScreenDCGeometry(HDC dc, POINT origin, std::span<const RECT> visible);
// Back to the initial state: stock objects, default colours, modes, mapping, no clip.
BOOL ResetDC(HDC dc);

// Where a packed DIB's parts lie, after CheckPackedDib has accepted it.
struct PackedDibLayout {
    bool core_header = false;
    int width = 0;
    int height = 0; // rows, always positive
    bool top_down = false;
    int bit_count = 0;
    DWORD header_bytes = 0;
    DWORD color_count = 0;
    DWORD color_table_bytes = 0;
    DWORD row_bytes = 0;
    DWORD image_bytes = 0; // row_bytes x height
};

// Checks a packed DIB (header, colour table, pixel rows) of `bytes` bytes. FALSE when the
// header is not a picture the layer reads or when any part would lie beyond the block.
BOOL CheckPackedDib(const void* dib, DWORD bytes, PackedDibLayout* layout);
// A bitmap compatible with `dc` (0: the screen) from a packed DIB held in `bytes` bytes;
// 0 when CheckPackedDib refuses it or memory is short.
HBITMAP CreateBitmapFromPackedDib(HDC dc, const void* dib, DWORD bytes);
// A new movable global block with a packed DIB of the bitmap at `bit_count` (1, 4, 8 or
// 24) with a 40-byte header; 0 on failure.
HGLOBAL CreatePackedDib(HDC dc, HBITMAP bitmap, int bit_count);
// Draws a packed DIB held in `bytes` bytes at (x, y) at its own size; FALSE if refused.
BOOL DrawPackedDib(HDC dc, int x, int y, const void* dib, DWORD bytes);
// An icon from an icon image as icon files and resources store it: a packed DIB whose
// height counts the colour image and then the 1-bit mask (1 = keep the background) that
// follows it. 0 when the header is refused or either part would lie beyond `bytes`.
HICON CreateIconFromPackedDib(const void* image, DWORD bytes);
// A metafile from bytes in the standard layout (copied); 0 when they are malformed.
HMETAFILE CreateMetaFileFromBytes(const void* bits, DWORD bytes);

// PNG snapshots (8-bit RGB). FALSE when the file cannot be written.
BOOL WritePng(HBITMAP bitmap, const char* path);
BOOL WriteScreenPng(const char* path);
// An icon as a PNG file with its clear parts (8-bit RGBA), each pixel repeated `scale`
// times across and down. FALSE when the icon is unknown or the file cannot be written.
BOOL WriteIconPng(HICON icon, int scale, const char* path);
// A colour bitmap from a PNG file, or 0.
HBITMAP ReadPng(const char* path);
// The PNG image (8-bit RGB) of a bitmap in memory, for programs that take pictures as
// PNG; FALSE (and `out` empty) when the bitmap is unknown or encoding fails.
BOOL EncodePng(HBITMAP bitmap, std::vector<std::uint8_t>& out);
// A colour bitmap from a PNG image of `size` bytes in memory; 0 when the bytes are not a
// PNG image the layer reads, or it holds more than 64 million pixels.
HBITMAP DecodePng(const void* bytes, std::size_t size);

// The font file behind a font, for diagnostics; empty when none was found.
const char* FontFile(HFONT font);

namespace test {
// Live objects of the object table (stock objects included), to find leaks in tests.
std::size_t LiveObjectCount();
} // namespace test

} // namespace platform::gdi
