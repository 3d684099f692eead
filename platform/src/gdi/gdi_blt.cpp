// Raster operations, the blitter, and what is drawn with it: block transfers, fills,
// frames, rectangles, lines and icons.

#include "gdi_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::gdi::detail {

std::uint32_t rop3_generic(std::uint8_t code, std::uint32_t pattern, std::uint32_t source, std::uint32_t dest)
{
    // The code is a truth table indexed by (P << 2 | S << 1 | D). It is evaluated as three
    // levels of selection: by D within each (P, S) pair, then by S, then by P, each
    // selection done on all bits at once.
    auto mask = [code](unsigned index) -> std::uint32_t { return ((code >> index) & 1) ? 0xFFFFFFFFu : 0u; };
    // Picks, bit by bit, between the table entries for D = 1 and D = 0 of one (P, S) pair. For
    // code 0xCC, by_dest(2) is all ones and by_dest(0) is zero, so p0, and likewise p1, comes out
    // as the source.
    auto by_dest = [&](unsigned ps) { return (dest & mask(ps | 1)) | (~dest & mask(ps)); };
    std::uint32_t const p0 = (source & by_dest(2)) | (~source & by_dest(0));
    std::uint32_t const p1 = (source & by_dest(6)) | (~source & by_dest(4));
    // Pixels hold 24 bits of colour, so the top byte is cleared after the inversions.
    return ((pattern & p1) | (~pattern & p0)) & 0xFFFFFF;
}

namespace {

// A binary raster operation over pen and destination as the ternary code that ignores
// the source.
std::uint8_t rop3_of_rop2(int rop2)
{
    // The operations count from 1. R2_COPYPEN is 13, giving table 12 = 1100 in binary: set where P
    // is 1.
    unsigned const table = static_cast<unsigned>(rop2 - 1) & 0xF; // bit (P << 1 | D)
    unsigned code = 0;
    for (unsigned i = 0; i < 8; ++i) {
        unsigned const p = (i >> 2) & 1;
        unsigned const d = i & 1;
        // The S bit of i is left out of the lookup, so each table bit is copied for S = 0 and S =
        // 1. R2_COPYPEN thus becomes 0xF0.
        if ((table >> ((p << 1) | d)) & 1)
            code |= 1u << i;
    }
    return static_cast<std::uint8_t>(code);
}

} // namespace

// The pen takes the pattern's place. The source is passed as 0 and has no influence, because the
// derived code ignores it.
std::uint32_t rop2_apply(int rop2, std::uint32_t pen, std::uint32_t dest)
{
    return rop3_generic(rop3_of_rop2(rop2), pen, 0, dest);
}

namespace {

// A half-open range of source pixels along one axis, already cut to the source surface. An empty
// one marks a destination pixel with no source.
struct Span {
    int first = 0;
    int last = 0; // exclusive; first == last: nothing to read
};

// Which source pixels feed destination pixels [first, last) of `dest_size` along one axis.
std::vector<Span> spans(
    int first, int last, int dest_size, int source_start, int source_size, int source_limit, bool mirror)
{
    std::vector<Span> out(static_cast<std::size_t>(last - first));
    for (int i = first; i < last; ++i) {
        int const k = mirror ? dest_size - 1 - i : i;
        // The products are 64-bit so that large sizes cannot overflow. Shrinking 4 to 2, pixel 0
        // reads [0, 2) and pixel 1 reads [2, 4).
        std::int64_t begin = static_cast<std::int64_t>(k) * source_size / dest_size;
        std::int64_t end = static_cast<std::int64_t>(k + 1) * source_size / dest_size;
        // When enlarging, the range can round to nothing. From 2 to 4, pixel 0 gives [0, 0) and is
        // widened to [0, 1), so it still reads a pixel.
        if (end <= begin)
            end = begin + 1;
        // A range wholly outside the surface has both ends clamped to the same edge and so becomes
        // empty.
        begin = std::clamp<std::int64_t>(begin + source_start, 0, source_limit);
        end = std::clamp<std::int64_t>(end + source_start, 0, source_limit);
        out[static_cast<std::size_t>(i - first)] = {static_cast<int>(begin), static_cast<int>(end)};
    }
    return out;
}

} // namespace

// Works in device pixels, and callers map coordinates beforehand. Signs are normalised first, then
// the drawable box is found, source ranges are worked out for that box alone, and the operation
// runs clip by clip. With no brush given, the context's own is used.
void blt(DcData& dc, int x, int y, int width, int height, BltSource const* source, DWORD rop, RealBrush const* brush)
{
    Surface* dest = target_surface(dc);
    if (!dest || width == 0 || height == 0)
        return;
    // The ternary code sits in bits 16 to 23 of the operation: SRCCOPY, 0x00CC0020, gives 0xCC.
    auto const code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    bool const need_source = rop_uses_source(code);
    bool const need_pattern = rop_uses_pattern(code);
    if (need_source && (!source || !source->surface || source->width == 0 || source->height == 0))
        return;

    bool mirror_x = false;
    bool mirror_y = false;
    // A negative size runs from the given pixel leftwards (or upwards), mirrored.
    if (width < 0) {
        // The given pixel stays inside the range: x = 10 with width -4 becomes x = 7 with width 4,
        // pixels 7 to 10.
        x += width + 1;
        width = -width;
        mirror_x = !mirror_x;
    }
    if (height < 0) {
        y += height + 1;
        height = -height;
        mirror_y = !mirror_y;
    }

    // Declared out here because brush may point at it until the end of the function.
    RealBrush own_brush;
    if (need_pattern && !brush) {
        own_brush = realise_brush(dc.state.brush, dc, dest->mono);
        brush = &own_brush;
    }
    if (need_pattern && brush->null) {
        // A null brush draws nothing where the pattern matters.
        return;
    }
    POINT const org = brush_origin(dc);

    // Only the part of the target that can be drawn is worked on, however large the target.
    Rect const target{x, y, x + width, y + height};
    std::vector<Rect> const clips = clip_rects(dc);
    Rect box{};
    for (Rect const& clip : clips) {
        Rect const r = clip.intersect(target);
        if (r.empty())
            continue;
        // box becomes the bounding box of all visible pieces. columns, rows, source_row and valid
        // are indexed from its corner, so it must enclose every clip drawn later.
        box = box.empty() ? r
                          : Rect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                                std::max(box.bottom, r.bottom)};
    }
    if (box.empty())
        return;

    std::vector<Span> columns, rows;
    bool stretch = false;
    std::uint32_t const dest_bk = pixel_of(dc.state.bk_color);
    std::uint32_t const dest_text = pixel_of(dc.state.text_color);
    if (need_source) {
        int sx = source->x;
        int sy = source->y;
        int sw = source->width;
        int sh = source->height;
        bool sm_x = false, sm_y = false;
        if (sw < 0) {
            sx += sw + 1;
            sw = -sw;
            sm_x = true;
        }
        if (sh < 0) {
            sy += sh + 1;
            sh = -sh;
            sm_y = true;
        }
        // Two mirrorings along an axis cancel out, so the range runs backwards only if exactly one
        // of destination and source is mirrored.
        columns = spans(box.left - x, box.right - x, width, sx, sw, source->surface->width, mirror_x != sm_x);
        rows = spans(box.top - y, box.bottom - y, height, sy, sh, source->surface->height, mirror_y != sm_y);
        stretch = sw != width || sh != height;
    }

    std::uint32_t const source_bk = need_source ? source->source_bk : 0;
    SourceKind const kind = need_source ? source->kind : SourceKind::SameFormat;
    // Going to colour, white takes the destination's background colour and anything else its text
    // colour. Going to monochrome, pixels equal to the source's background turn white and the
    // others black.
    auto convert = [&](std::uint32_t v) -> std::uint32_t {
        switch (kind) {
        case SourceKind::SameFormat: return v;
        case SourceKind::MonoToColor: return v == kWhite ? dest_bk : dest_text;
        case SourceKind::ColorToMono: return v == source_bk ? kWhite : kBlack;
        case SourceKind::ColorToMonoByBrightness: return mono_of(v);
        }
        return v;
    };
    int const mode = dc.state.stretch_mode;
    // A row's source values are gathered here before any pixel of that destination row is written,
    // so a transfer within one surface does not read back what it has just written to the row.
    std::vector<std::uint32_t> source_row(static_cast<std::size_t>(box.width()));
    std::vector<std::uint8_t> valid(static_cast<std::size_t>(box.width()));

    // op arrives as a template parameter, so each operation gets its own copy of the loop instead
    // of choosing the operation at each pixel.
    auto run = [&](auto op) {
        for (Rect const& clip : clips) {
            Rect const r = clip.intersect(target);
            if (r.empty())
                continue;
            for (int dy = r.top; dy < r.bottom; ++dy) {
                std::uint32_t* out = dest->row(dy);
                if (need_source) {
                    Span const rs = rows[static_cast<std::size_t>(dy - box.top)];
                    // A row with no source leaves the destination as it was; valid does the same
                    // for single columns.
                    if (rs.first == rs.last)
                        continue;
                    Surface const& src = *source->surface;
                    for (int dx = r.left; dx < r.right; ++dx) {
                        auto const j = static_cast<std::size_t>(dx - box.left);
                        Span const cs = columns[j];
                        if (cs.first == cs.last) {
                            valid[j] = 0;
                            continue;
                        }
                        valid[j] = 1;
                        std::uint32_t value = src.at(cs.first, rs.first);
                        // When sizes differ, COLORONCOLOR and mode 4 keep the first pixel of the
                        // range. WHITEONBLACK combines the range with OR, so one white pixel wins;
                        // other modes use AND, so one black pixel wins. This comes before
                        // conversion, on the source's own values.
                        if (stretch && mode != COLORONCOLOR && mode != 4) {
                            for (int yy = rs.first; yy < rs.last; ++yy)
                                for (int xx = cs.first; xx < cs.last; ++xx) {
                                    std::uint32_t const v = src.at(xx, yy);
                                    value = mode == WHITEONBLACK ? (value | v) : (value & v);
                                }
                        }
                        source_row[j] = convert(value);
                    }
                }
                // The pattern row, and the column within it, followed along the row.
                std::uint32_t const* tile = nullptr;
                int tx = 0;
                if (need_pattern) {
                    // The remainder of a negative number is negative in C++, so the height is
                    // added and the remainder taken again: -3 with a tile of 8 gives row 5.
                    int const ty = (((dy - org.y) % brush->height) + brush->height) % brush->height;
                    tile = brush->tile.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(brush->width);
                    tx = (((r.left - org.x) % brush->width) + brush->width) % brush->width;
                }
                for (int dx = r.left; dx < r.right; ++dx) {
                    auto const j = static_cast<std::size_t>(dx - box.left);
                    std::uint32_t const p = need_pattern ? tile[tx] : 0;
                    // The tile column moves on before the check for a missing source, so the
                    // pattern stays in step across skipped pixels.
                    if (need_pattern && ++tx == brush->width)
                        tx = 0;
                    if (need_source && !valid[j])
                        continue;
                    std::uint32_t const s = need_source ? source_row[j] : 0;
                    out[dx] = op(p, s, out[dx]);
                }
            }
        }
    };

    // A plain copy at the same size moves whole rows, converting monochrome and colour
    // on the way (the waveform view's strips take this path).
    if (code == 0xCC && !stretch && !mirror_x && !mirror_y && source->width > 0 && source->height > 0) {
        Surface const& src = *source->surface;
        for (Rect const& clip : clips) {
            Rect const r = clip.intersect(target);
            for (int dy = r.top; dy < r.bottom; ++dy) {
                int const sy = source->y + (dy - y);
                if (sy < 0 || sy >= src.height)
                    continue;
                // Source column 0 lands at x - source->x. With x = 100 and source->x = -5 that is
                // 105, so pixels 100 to 104 have no source and stay untouched.
                int const first = std::max(r.left, x - source->x);
                int const last = std::min(r.right, x - source->x + src.width);
                if (first >= last)
                    continue;
                std::uint32_t const* in = src.row(sy) + (first - x + source->x);
                std::uint32_t* out = dest->row(dy) + first;
                std::size_t const count = static_cast<std::size_t>(last - first);
                if (kind == SourceKind::SameFormat) {
                    // memmove, because both rows may lie in the same surface and overlap.
                    std::memmove(out, in, count * sizeof(std::uint32_t));
                    continue;
                }
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = convert(in[i]);
            }
        }
        return;
    }

    using u32 = std::uint32_t;
    // Common codes get a direct formula; the rest go bit by bit through rop3_generic. A formula
    // added here must give the same result as the truth table and keep the top byte clear, as 0x55
    // does with its mask.
    switch (code) {
    case 0xCC: run([](u32, u32 s, u32) { return s; }); break;
    case 0xF0: run([](u32 p, u32, u32) { return p; }); break;
    case 0x00: run([](u32, u32, u32) { return kBlack; }); break;
    case 0xFF: run([](u32, u32, u32) { return kWhite; }); break;
    case 0x55: run([](u32, u32, u32 d) { return ~d & 0xFFFFFF; }); break;
    case 0x88: run([](u32, u32 s, u32 d) { return s & d; }); break;
    case 0x66: run([](u32, u32 s, u32 d) { return s ^ d; }); break;
    case 0xEE: run([](u32, u32 s, u32 d) { return s | d; }); break;
    case 0x5A: run([](u32 p, u32, u32 d) { return p ^ d; }); break;
    // Takes the source where the pattern bit is 1 and keeps the destination where it is 0.
    case 0xCA: run([](u32 p, u32 s, u32 d) { return d ^ (p & (s ^ d)); }); break;
    default: run([code](u32 p, u32 s, u32 d) { return rop3_generic(code, p, s, d); }); break;
    }
}

// Takes device coordinates and a value already in the surface's pixel form. Neither the brush nor
// the raster operation plays a part, only the clipping.
void fill_solid(DcData& dc, Rect rect, std::uint32_t value)
{
    Surface* dest = target_surface(dc);
    if (!dest)
        return;
    for (Rect const& clip : clip_rects(dc)) {
        Rect const r = clip.intersect(rect);
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(dest->row(y) + r.left, dest->row(y) + r.right, value);
    }
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace {

// Metafile parameters are 16-bit words. Negative coordinates keep their low bits, so -1 is stored
// as 0xFFFF, and larger values lose their upper half.
WORD w16(int value) { return static_cast<WORD>(value); }
WORD lo(DWORD value) { return static_cast<WORD>(value & 0xFFFF); }
WORD hi(DWORD value) { return static_cast<WORD>(value >> 16); }

// The source context of a transfer as the blitter wants it.
bool make_source(DcData& dest_dc, DcData& source_dc, int x, int y, int width, int height, BltSource& out)
{
    Surface* src = target_surface(source_dc);
    Surface* dst = target_surface(dest_dc);
    if (!src || !dst)
        return false;
    // Both corners are mapped, not the size, so a scaled or flipped source mapping gives the right
    // extent. A negative result means mirrored to blt.
    POINT const a = to_device(source_dc, x, y);
    POINT const b = to_device(source_dc, x + width, y + height);
    out.surface = src;
    out.x = a.x;
    out.y = a.y;
    out.width = b.x - a.x;
    out.height = b.y - a.y;
    // For colour to monochrome it is the source context's background colour that decides which
    // pixels turn white.
    out.source_bk = pixel_of(source_dc.state.bk_color);
    if (src->mono == dst->mono)
        out.kind = SourceKind::SameFormat;
    else
        out.kind = src->mono ? SourceKind::MonoToColor : SourceKind::ColorToMono;
    return true;
}

// The common body of PatBlt, BitBlt and StretchBlt: it either records the call or draws it.
// is_stretch only selects the record format; when drawing, the device sizes decide whether blt
// stretches.
BOOL stretch_blt(HDC dest_handle, int x, int y, int width, int height, HDC source_handle, int sx, int sy, int sw,
    int sh, DWORD rop, bool is_stretch)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(dest_handle);
    if (!dc)
        return FALSE;
    auto const code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    bool const need_source = rop_uses_source(code);
    DcData* source_dc = need_source ? find<DcData>(source_handle) : nullptr;
    if (need_source && !source_dc)
        return FALSE;
    if (dc->recorder) {
        if (!need_source) {
            // Parameters are recorded in the reverse order of the call's arguments, with the
            // operation's low word in front.
            dc->recorder->record(META_PATBLT, {lo(rop), hi(rop), w16(height), w16(width), w16(y), w16(x)});
            return TRUE;
        }
        Surface* src = target_surface(*source_dc);
        if (!src)
            return FALSE;
        POINT const a = to_device(*source_dc, sx, sy);
        POINT const b = to_device(*source_dc, sx + sw, sy + sh);
        // The corners may come in either order after mapping, so they are sorted. The pixels are
        // copied now, and later changes to the source do not alter the recording.
        Rect const area{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        std::vector<std::uint8_t> dib = surface_to_dib(*src, area);
        if (dib.empty())
            return FALSE;
        std::vector<WORD> params;
        params.push_back(lo(rop));
        params.push_back(hi(rop));
        if (is_stretch) {
            params.push_back(w16(area.height()));
            params.push_back(w16(area.width()));
        }
        // The stored picture holds just the wanted area, so its origin is 0, 0 whatever sx and sy
        // were.
        params.push_back(0); // source y within the stored picture
        params.push_back(0); // source x
        params.push_back(w16(height));
        params.push_back(w16(width));
        params.push_back(w16(y));
        params.push_back(w16(x));
        std::size_t const words = params.size();
        // The picture follows the parameters, rounded up to whole words: 45 bytes take 23 words,
        // and resize leaves the spare byte zero.
        params.resize(words + (dib.size() + 1) / 2);
        std::memcpy(params.data() + words, dib.data(), dib.size());
        dc->recorder->record_words(is_stretch ? META_DIBSTRETCHBLT : META_DIBBITBLT, params);
        return TRUE;
    }
    POINT const a = to_device(*dc, x, y);
    POINT const b = to_device(*dc, x + width, y + height);
    BltSource source;
    if (need_source) {
        if (!make_source(*dc, *source_dc, sx, sy, sw, sh, source))
            return FALSE;
    }
    // No brush is passed, so an operation with a pattern uses the one selected in the context.
    blt(*dc, a.x, a.y, b.x - a.x, b.y - a.y, need_source ? &source : nullptr, rop);
    return TRUE;
}

// Fills a logical rectangle with a brush through the ternary code.
void fill_with(DcData& dc, int left, int top, int right, int bottom, HBRUSH brush, DWORD rop)
{
    Surface* dest = target_surface(dc);
    if (!dest)
        return;
    Rect const r = to_device_rect(dc, left, top, right, bottom);
    // The given brush is realised and handed to blt directly, so the context's selected brush is
    // neither used nor changed.
    RealBrush const real = realise_brush(brush, dc, dest->mono);
    blt(dc, r.left, r.top, r.width(), r.height(), nullptr, rop, &real);
}

} // namespace

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    // There is no source context to read from, so operations that need one are refused.
    if (rop_uses_source(static_cast<std::uint8_t>((rop >> 16) & 0xFF)))
        return FALSE;
    return stretch_blt(dc, x, y, width, height, 0, 0, 0, 0, 0, rop, false);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop)
{
    // Source and destination have the same logical size. If the two contexts map units
    // differently, the device sizes still differ and blt stretches.
    return stretch_blt(dest, x, y, width, height, source, source_x, source_y, width, height, rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
    int source_height, DWORD rop)
{
    return stretch_blt(dest, x, y, width, height, source, source_x, source_y, source_width, source_height, rop, true);
}

COLORREF GetPixel(HDC handle, int x, int y)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return CLR_INVALID;
    Surface* surface = target_surface(*dc);
    if (!surface)
        return CLR_INVALID;
    POINT const p = to_device(*dc, x, y);
    // A point outside the visible region reads as CLR_INVALID even though the surface may hold a
    // pixel there.
    for (Rect const& r : clip_rects(*dc))
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return surface->at(p.x, p.y);
    return CLR_INVALID;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return CLR_INVALID;
    if (dc->recorder) {
        dc->recorder->record(META_SETPIXEL, {lo(color), hi(color), w16(y), w16(x)});
        return color;
    }
    POINT const p = to_device(*dc, x, y);
    // The value stored, and returned, is the colour as this context can show it, which may differ
    // from the one asked for. While recording, the requested colour is returned unchanged.
    std::uint32_t const value = device_color(*dc, color);
    Surface* surface = target_surface(*dc);
    for (Rect const& r : clip_rects(*dc))
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            surface->row(p.y)[p.x] = value;
            return value;
        }
    return CLR_INVALID;
}

// ---------------------------------------------------------------------------------
// Fills, frames, rectangles

int FillRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    // The lock is still held when PatBlt takes it again below, and FrameRect calls here with it
    // held as well, so the mutex must admit the same thread repeatedly.
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !rect)
        return 0;
    if (dc->recorder) {
        // A system colour index stands for a solid brush of that colour.
        HBRUSH const own = brush >= 1 && brush <= kSystemColorCount ? CreateSolidBrush(GetSysColor(brush - 1)) : 0;
        HBRUSH const old = dc->state.brush;
        // The fill record carries no brush, so the brush has to be selected around the call. The
        // old one goes back before the temporary one is deleted, since a selected brush must not
        // be deleted.
        SelectObject(handle, own ? own : brush);
        PatBlt(handle, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, PATCOPY);
        SelectObject(handle, old);
        if (own)
            DeleteObject(own);
        return 1;
    }
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return 1;
    fill_with(*dc, rect->left, rect->top, rect->right, rect->bottom, brush, PATCOPY);
    return 1;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !rect)
        return 0;
    int const l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    if (r <= l || b <= t)
        return 1;
    // The vertical sides leave out the corners, so a frame at least two pixels each way paints no
    // pixel twice. For {0, 0, 4, 3}, rows 0 and 2 are full and the sides cover row 1.
    RECT const sides[4] = {{l, t, r, t + 1}, {l, b - 1, r, b}, {l, t + 1, l + 1, b - 1}, {r - 1, t + 1, r, b - 1}};
    for (RECT const& side : sides)
        if (side.right > side.left && side.bottom > side.top)
            FillRect(handle, &side, brush);
    return 1;
}

BOOL InvertRect(HDC handle, const RECT* rect)
{
    if (!rect)
        return FALSE;
    // DSTINVERT needs neither source nor brush, and inverting the same rectangle twice restores
    // it.
    return PatBlt(handle, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

namespace {

// Draws with the pen through the binary raster operation.
void pen_fill(DcData& dc, Rect rect, COLORREF color)
{
    Surface* dest = target_surface(dc);
    if (!dest || rect.empty())
        return;
    // The pen colour is brought into the surface's own form first, so the operation combines like
    // with like.
    std::uint32_t const pen = dest->mono ? mono_of(color) : pixel_of(color);
    int const rop2 = dc.state.rop2;
    for (Rect const& clip : clip_rects(dc)) {
        Rect const r = clip.intersect(rect);
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* row = dest->row(y);
            for (int x = r.left; x < r.right; ++x)
                row[x] = rop2 == R2_COPYPEN ? pen : rop2_apply(rop2, pen, row[x]);
        }
    }
}

} // namespace

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return FALSE;
    if (dc->recorder) {
        dc->recorder->record(META_RECTANGLE, {w16(bottom), w16(right), w16(top), w16(left)});
        return TRUE;
    }
    Rect r = to_device_rect(*dc, left, top, right, bottom);
    auto* pen = find<PenData>(dc->state.pen);
    bool const has_pen = pen && pen->logical.lopnStyle != PS_NULL;
    Surface* dest = target_surface(*dc);
    if (!dest)
        return FALSE;
    RealBrush const brush = realise_brush(dc->state.brush, *dc, dest->mono);
    // Puts the ternary code where blt looks for it: R2_COPYPEN becomes 0x00F00000.
    DWORD const rop = static_cast<DWORD>(rop3_of_rop2(dc->state.rop2)) << 16;
    if (!has_pen) {
        // Without a pen the filled area loses the right column and the bottom row.
        if (!brush.null)
            blt(*dc, r.left, r.top, r.width() - 1, r.height() - 1, nullptr, rop, &brush);
        return TRUE;
    }
    // A pen of width 0 still draws one pixel.
    int const w = std::max(1, pen->logical.lopnWidth.x);
    // The interior is what the frame leaves over: width 10 with a 3-pixel pen leaves 4. At 6 or
    // less the frame covers everything and nothing is filled.
    if (!brush.null && r.width() > 2 * w && r.height() > 2 * w)
        blt(*dc, r.left + w, r.top + w, r.width() - 2 * w, r.height() - 2 * w, nullptr, rop, &brush);
    COLORREF const color = pen->logical.lopnColor;
    pen_fill(*dc, {r.left, r.top, r.right, std::min(r.bottom, r.top + w)}, color);
    // Starts no higher than where the top strip ended, so no pixel is drawn twice, which would
    // undo itself under an exclusive-or operation. With height 5 and a 3-pixel pen, the top takes
    // rows 0 to 2 and the bottom rows 3 and 4.
    pen_fill(*dc, {r.left, std::max(r.top + w, r.bottom - w), r.right, r.bottom}, color);
    pen_fill(*dc, {r.left, r.top + w, std::min(r.right, r.left + w), r.bottom - w}, color);
    pen_fill(*dc, {std::max(r.left + w, r.right - w), r.top + w, r.right, r.bottom - w}, color);
    return TRUE;
}

DWORD MoveTo(HDC handle, int x, int y)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return 0;
    POINT const old = dc->state.position;
    // The position is kept in logical units and is updated while recording too, so the returned
    // old position is right in both cases.
    dc->state.position = {x, y};
    if (dc->recorder)
        dc->recorder->record(META_MOVETO, {w16(y), w16(x)});
    return static_cast<DWORD>(MAKELONG(w16(old.x), w16(old.y)));
}

DWORD GetCurrentPosition(HDC handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return 0;
    return static_cast<DWORD>(MAKELONG(w16(dc->state.position.x), w16(dc->state.position.y)));
}

BOOL LineTo(HDC handle, int x, int y)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return FALSE;
    POINT const from_logical = dc->state.position;
    // The position moves before any of the early returns, so the next line starts here even when
    // nothing is drawn, as with a null pen.
    dc->state.position = {x, y};
    if (dc->recorder) {
        dc->recorder->record(META_LINETO, {w16(y), w16(x)});
        return TRUE;
    }
    auto* pen = find<PenData>(dc->state.pen);
    if (!pen || pen->logical.lopnStyle == PS_NULL)
        return TRUE;
    POINT a = to_device(*dc, from_logical.x, from_logical.y);
    POINT b = to_device(*dc, x, y);
    Surface* dest = target_surface(*dc);
    if (!dest)
        return TRUE;
    int const w = std::max(1, pen->logical.lopnWidth.x);
    // An odd width is centred on the point, while an even one reaches one pixel further right and
    // down: width 3 covers -1 to +1, width 4 covers -1 to +2.
    int const half = (w - 1) / 2;
    auto const clips = clip_rects(*dc);
    std::uint32_t const color = dest->mono ? mono_of(pen->logical.lopnColor) : pixel_of(pen->logical.lopnColor);
    int const rop2 = dc->state.rop2;
    auto plot = [&](int px, int py) {
        Rect const stamp{px - half, py - half, px - half + w, py - half + w};
        for (Rect const& clip : clips) {
            Rect const r = clip.intersect(stamp);
            for (int yy = r.top; yy < r.bottom; ++yy)
                for (int xx = r.left; xx < r.right; ++xx) {
                    std::uint32_t& pixel = dest->row(yy)[xx];
                    pixel = rop2 == R2_COPYPEN ? color : rop2_apply(rop2, color, pixel);
                }
        }
    };
    // A line far longer than any surface is first cut to the surface's neighbourhood,
    // so that extreme coordinates cannot make it run for ever.
    std::int64_t const length = std::max(std::abs(std::int64_t{b.x} - a.x), std::abs(std::int64_t{b.y} - a.y));
    if (length > 4 * kMaxBitmapSide) {
        // The bounds are widened by the pen's width and a little more, so a line just outside the
        // surface can still show its edge.
        double const margin = w + 2.0;
        double t0 = 0, t1 = 1;
        double const ax = a.x, ay = a.y, ddx = double(b.x) - a.x, ddy = double(b.y) - a.y;
        // Narrows the visible stretch t0 to t1 of the line against one edge. A negative p enters
        // at t and raises t0; a positive p leaves and lowers t1; with p = 0 the line runs parallel
        // and q tells its side. From x = -1000 with ddx = 4000 and margin 3, t0 = 997 / 4000,
        // which is x = -3.
        auto cut = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            double const t = q / p;
            if (p < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!(cut(-ddx, ax + margin) && cut(ddx, dest->width + margin - ax) && cut(-ddy, ay + margin) &&
                cut(ddy, dest->height + margin - ay)))
            return TRUE;
        POINT const na{static_cast<int>(ax + t0 * ddx), static_cast<int>(ay + t0 * ddy)};
        POINT const nb{static_cast<int>(ax + t1 * ddx), static_cast<int>(ay + t1 * ddy)};
        a = na;
        b = nb;
    }
    // Bresenham, the last point left out.
    int const dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int const step_x = a.x < b.x ? 1 : -1, step_y = a.y < b.y ? 1 : -1;
    int error = dx + dy;
    int px = a.x, py = a.y;
    // Stopping before the end point lets a following LineTo begin there without drawing it twice.
    // A line of zero length draws nothing.
    while (!(px == b.x && py == b.y)) {
        plot(px, py);
        int const e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            px += step_x;
        }
        if (e2 <= dx) {
            error += dx;
            py += step_y;
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------
// Icons

HICON CreateIcon(
    HINSTANCE, int width, int height, BYTE planes, BYTE bits_per_pixel, const void* and_bits, const void* xor_bits)
{
    if (width <= 0 || height <= 0 || !and_bits || !xor_bits)
        return 0;
    HBITMAP const mask = CreateBitmap(width, height, 1, 1, and_bits);
    HBITMAP const image = CreateBitmap(width, height, planes, bits_per_pixel, xor_bits);
    Lock lock{gdi_mutex()};
    // find yields null for a bitmap that could not be created, so both failures are handled
    // together below.
    auto* mask_data = find<BitmapData>(mask);
    auto* image_data = find<BitmapData>(image);
    HICON icon = 0;
    if (mask_data && image_data) {
        IconData data;
        // The surfaces are moved into the icon, and then the emptied bitmap objects are removed.
        // The two data pointers must not be used after that.
        data.mask = std::move(mask_data->surface);
        data.image = std::move(image_data->surface);
        remove_object(mask);
        remove_object(image);
        return add_object(std::move(data));
    }
    // If just one bitmap was made it is removed here, so a failed call leaves no object behind.
    if (mask_data)
        remove_object(mask);
    if (image_data)
        remove_object(image);
    return icon;
}

BOOL DestroyIcon(HICON icon)
{
    Lock lock{gdi_mutex()};
    // The kind is checked first, so a handle to some other object is left alone.
    if (!find<IconData>(icon))
        return FALSE;
    remove_object(icon);
    return TRUE;
}

BOOL DrawIcon(HDC handle, int x, int y, HICON icon_handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    auto* icon = find<IconData>(icon_handle);
    if (!dc || !icon)
        return FALSE;
    Surface* dest = target_surface(*dc);
    if (!dest)
        return FALSE;
    POINT const p = to_device(*dc, x, y);
    // The mask keeps the destination where it is white; the image is then combined by
    // exclusive or. The context's colours play no part.
    BltSource mask;
    mask.surface = icon->mask.get();
    mask.width = icon->mask->width;
    mask.height = icon->mask->height;
    mask.kind = dest->mono ? SourceKind::SameFormat : SourceKind::SameFormat;
    // The mask must go first: black clears the destination to 0 and the exclusive or then sets the
    // image there. Where the mask is white and the image black, the destination survives both
    // steps. The size is in device pixels, so the mapping moves the icon but does not scale it.
    blt(*dc, p.x, p.y, mask.width, mask.height, &mask, SRCAND);
    BltSource image;
    image.surface = icon->image.get();
    image.width = icon->image->width;
    image.height = icon->image->height;
    // A colour image on a monochrome surface is judged by brightness, since comparison with a
    // background colour would make the result depend on the context.
    image.kind = (!icon->image->mono && dest->mono) ? SourceKind::ColorToMonoByBrightness : SourceKind::SameFormat;
    blt(*dc, p.x, p.y, image.width, image.height, &image, SRCINVERT);
    return TRUE;
}
