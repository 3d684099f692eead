// Device-independent bitmaps: reading and checking headers, decoding rows into surfaces,
// encoding surfaces at 1, 4, 8 or 24 bits, and the packed-DIB helpers.

#include "gdi_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform::gdi::detail {

namespace {

// Converts between device-independent bitmaps and the layer's surfaces, which hold one 0x00BBGGRR
// pixel per 32-bit word. A header is first parsed into a PackedDibLayout, whose sizes and flags
// then drive the row arithmetic in a DibView. Incoming rows go through decode_dib into a temporary
// colour surface, which is copied into a bitmap, blitted to a context or kept as an icon; outgoing
// rows go through encode_row against a fixed colour table. DIB rows are numbered from the bottom
// while surface rows start at the top, so the functions that move rows flip the index. The
// packed-DIB helpers check sizes against the block before passing bare pointers to the general
// calls, which have no length to check. The handle-based calls hold the one recursive lock, since
// some of them call others.
DWORD read32(std::uint8_t const* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
        (static_cast<DWORD>(p[3]) << 24);
}
WORD read16(std::uint8_t const* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The largest info header the layer reads past its first 40 bytes (the later versions of
// the header only add fields after those).
constexpr DWORD kMaxInfoHeader = 124;

} // namespace

// Accepts a 12-byte core header or an info header of 40 to 124 bytes, one plane, uncompressed, at
// 1, 4, 8 or 24 bits. The result is built in a local and assigned only at the end, so a caller's
// layout is unchanged when this returns false. Pixel bytes are not checked here; image_bytes tells
// the caller how many the full picture needs.
bool parse_dib_header(void const* info, DWORD header_bytes, PackedDibLayout& layout)
{
    auto const* p = static_cast<std::uint8_t const*>(info);
    if (!p || (header_bytes != 0 && header_bytes < 12))
        return false;
    DWORD const size = read32(p);
    PackedDibLayout out;
    std::int64_t width = 0, height = 0;
    DWORD planes = 0, bits = 0, compression = 0, used = 0;
    if (size == 12) {
        out.core_header = true;
        width = read16(p + 4);
        // Core headers store 16-bit sizes. The height is read as signed so that a value with the
        // top bit set turns negative and is refused below, as only info headers may be top-down.
        height = static_cast<std::int16_t>(read16(p + 6));
        planes = read16(p + 8);
        bits = read16(p + 10);
    } else if (size >= 40 && size <= kMaxInfoHeader) {
        if (header_bytes != 0 && header_bytes < size)
            return false;
        width = static_cast<std::int32_t>(read32(p + 4));
        height = static_cast<std::int32_t>(read32(p + 8));
        planes = read16(p + 12);
        bits = read16(p + 14);
        compression = read32(p + 16);
        used = read32(p + 32);
    } else {
        return false;
    }
    if (planes != 1 || compression != BI_RGB || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    // A negative height means the first stored row is the top one. The sign moves into top_down
    // and height stays positive from here on; the 64-bit type lets even the lowest 32-bit value be
    // negated without overflow.
    if (height < 0) {
        if (out.core_header)
            return false;
        out.top_down = true;
        height = -height;
    }
    // Both sides are bounded before they are multiplied, and the product is 64-bit, so the pixel
    // limit is tested on the true area.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        width * height > kMaxBitmapPixels)
        return false;
    // A zero colour count in an info header means a full table for the depth, such as 16 entries
    // at 4 bits. A 24-bit DIB may still carry up to 256 entries; they are not used for decoding
    // but must be counted, because the pixels start after them.
    DWORD colors = 0;
    if (out.core_header)
        colors = bits <= 8 ? (1u << bits) : 0;
    else if (used != 0)
        colors = used;
    else
        colors = bits <= 8 ? (1u << bits) : 0;
    if (bits <= 8 && colors > (1u << bits))
        return false;
    if (bits == 24 && colors > 256)
        return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bit_count = static_cast<int>(bits);
    out.header_bytes = size;
    out.color_count = colors;
    out.color_table_bytes = colors * (out.core_header ? 3u : 4u);
    // Rows are padded to a multiple of 4 bytes. For example, 5 pixels at 24 bits are 120 bits;
    // (120 + 31) / 32 gives 4 words, so the row takes 16 bytes, of which 15 hold pixels.
    std::int64_t const row = ((width * bits + 31) / 32) * 4;
    std::int64_t const image = row * height;
    if (image > 0x7FFFFFFF)
        return false;
    out.row_bytes = static_cast<DWORD>(row);
    out.image_bytes = static_cast<DWORD>(image);
    if (header_bytes != 0 && static_cast<std::int64_t>(size) + out.color_table_bytes > header_bytes)
        return false;
    layout = out;
    return true;
}

// Table entries are stored blue, green, red, with a fourth byte only after an info header. An
// index past the table gives black instead of reading into the pixels that follow.
COLORREF dib_color(DibView const& dib, DWORD index)
{
    if (index >= dib.layout.color_count || !dib.colors)
        return 0;
    std::uint8_t const* entry = dib.colors + index * (dib.layout.core_header ? 3u : 4u);
    return RGB(entry[2], entry[1], entry[0]);
}

namespace {

struct Palette {
    std::array<std::uint32_t, 256> colors{};
};

// Expands the table to all 256 slots, with black where the DIB has no entry. decode_row relies on
// this: any byte of an 8-bit row is a valid index, however short the table was. At 24 bits the
// palette stays zeroed and unused.
Palette palette_of(DibView const& dib)
{
    Palette palette;
    if (dib.layout.bit_count <= 8)
        for (DWORD i = 0; i < 256; ++i)
            palette.colors[i] = dib_color(dib, i);
    return palette;
}

void decode_row(DibView const& dib, Palette const& palette, std::uint8_t const* row, std::uint32_t* out)
{
    int const width = dib.layout.width;
    switch (dib.layout.bit_count) {
    case 1:
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts it
        // right by 5.
        for (int x = 0; x < width; ++x)
            out[x] = palette.colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        // Even pixels sit in the high four bits of a byte and odd pixels in the low four.
        for (int x = 0; x < width; ++x)
            out[x] = palette.colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = palette.colors[row[x]];
        break;
    default:
        for (int x = 0; x < width; ++x)
            out[x] = RGB(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
        break;
    }
}

// The colour tables GetDIBits writes.
std::vector<COLORREF> standard_table(int bits)
{
    static constexpr std::array<COLORREF, 16> kSixteen{
        RGB(0, 0, 0),
        RGB(128, 0, 0),
        RGB(0, 128, 0),
        RGB(128, 128, 0),
        RGB(0, 0, 128),
        RGB(128, 0, 128),
        RGB(0, 128, 128),
        RGB(192, 192, 192),
        RGB(128, 128, 128),
        RGB(255, 0, 0),
        RGB(0, 255, 0),
        RGB(255, 255, 0),
        RGB(0, 0, 255),
        RGB(255, 0, 255),
        RGB(0, 255, 255),
        RGB(255, 255, 255),
    };
    std::vector<COLORREF> table;
    if (bits == 1) {
        table = {RGB(0, 0, 0), RGB(255, 255, 255)};
    } else if (bits == 4) {
        table.assign(kSixteen.begin(), kSixteen.end());
    } else if (bits == 8) {
        table.assign(kSixteen.begin(), kSixteen.end());
        // After the 16 fixed colours come 216 entries of a 6 x 6 x 6 cube in steps of 51, making
        // 232, and then 24 greys from 10 to 240 that bring the table to exactly 256.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    table.push_back(
                        RGB(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51)));
        for (int i = 1; table.size() < 256; ++i)
            table.push_back(RGB(static_cast<BYTE>(i * 10), static_cast<BYTE>(i * 10), static_cast<BYTE>(i * 10)));
    }
    return table;
}

// Maps a pixel to the closest table index and remembers the answer, so each distinct colour is
// searched once per instance. It keeps a reference to the table, which must therefore outlive it
// and stay unchanged while cached answers are in use.
class NearestColor {
public:
    explicit NearestColor(std::vector<COLORREF> const& table)
        : m_table(table)
    {
    }
    BYTE operator()(std::uint32_t color)
    {
        if (auto it = m_cache.find(color); it != m_cache.end())
            return it->second;
        int best = 0;
        long best_distance = -1;
        for (std::size_t i = 0; i < m_table.size(); ++i) {
            long const dr = long{GetRValue(m_table[i])} - GetRValue(color);
            long const dg = long{GetGValue(m_table[i])} - GetGValue(color);
            long const db = long{GetBValue(m_table[i])} - GetBValue(color);
            // A squared distance weighted 3, 4, 2 for red, green and blue. With black and white
            // only, grey 127 is 145161 from black and 147456 from white, so it becomes black; grey
            // 128 reverses the two. On a tie the lower index wins, so black in the 8-bit table is
            // entry 0 and not the cube's entry 16.
            long const distance = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (best_distance < 0 || distance < best_distance) {
                best_distance = distance;
                best = static_cast<int>(i);
            }
        }
        m_cache.emplace(color, static_cast<BYTE>(best));
        return static_cast<BYTE>(best);
    }

private:
    std::vector<COLORREF> const& m_table;
    std::unordered_map<std::uint32_t, BYTE> m_cache;
};

// Writes one DIB row of `width` pixels, of which only the first `available` are read from the
// surface; the rest become black. A monochrome source at 1 bit is compared with white directly,
// without a colour search.
void encode_row(std::uint32_t const* in, int width, int available, int bits, bool mono_source, NearestColor& nearest,
    std::uint8_t* row, DWORD row_bytes)
{
    // Clearing is needed because the 1-bit and 4-bit cases combine pixels into a byte with OR, and
    // because the padding at the end of the row is not written otherwise.
    std::memset(row, 0, row_bytes);
    for (int x = 0; x < width; ++x) {
        std::uint32_t const color = x < available ? in[x] : 0;
        switch (bits) {
        case 1: {
            bool const white = mono_source ? color == kWhite : nearest(color) == 1;
            if (white)
                row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
            break;
        }
        case 4: row[x >> 1] = static_cast<std::uint8_t>(row[x >> 1] | (nearest(color) << ((x & 1) ? 0 : 4))); break;
        case 8: row[x] = nearest(color); break;
        default:
            row[x * 3] = GetBValue(color);
            row[x * 3 + 1] = GetGValue(color);
            row[x * 3 + 2] = GetRValue(color);
            break;
        }
    }
}

} // namespace

// What dib.bits must point at depends on the row order: for a bottom-up DIB it is the row
// first_row, for a top-down one it is the top row of the whole picture. The surface is a colour
// one even for a 1-bit DIB; callers convert where the target is monochrome.
std::unique_ptr<Surface> decode_dib(DibView const& dib, int first_row, int rows)
{
    auto surface = Surface::make(dib.layout.width, rows, false, 0);
    if (!surface)
        return nullptr;
    Palette const palette = palette_of(dib);
    for (int r = 0; r < rows; ++r) {
        int const k = first_row + rows - 1 - r; // DIB row, 0 = bottom
        // With height 4, first_row 1 and rows 2, surface row 0 shows DIB row 2. That is stored row
        // 1 in both orders: 2 - 1 from the start of a bottom-up band, or 4 - 1 - 2 from the top of
        // a top-down picture.
        std::size_t const stored = dib.layout.top_down ? static_cast<std::size_t>(dib.layout.height - 1 - k)
                                                       : static_cast<std::size_t>(k - first_row);
        decode_row(dib, palette, dib.bits + stored * dib.layout.row_bytes, surface->row(r));
    }
    return surface;
}

// The rectangle is first cut to the surface, so the DIB may be smaller than asked for, and the
// result is an empty vector when nothing remains.
std::vector<std::uint8_t> surface_to_dib(Surface const& surface, Rect rect)
{
    rect = rect.intersect({0, 0, surface.width, surface.height});
    if (rect.empty())
        return {};
    int const bits = surface.mono ? 1 : 24;
    DWORD const row_bytes = static_cast<DWORD>(((rect.width() * bits + 31) / 32) * 4);
    DWORD const table = surface.mono ? 8 : 0;
    std::vector<std::uint8_t> out(
        40 + table + static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(rect.height()));
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = rect.width();
    header.biHeight = rect.height();
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biSizeImage = row_bytes * static_cast<DWORD>(rect.height());
    std::memcpy(out.data(), &header, 40);
    if (surface.mono) {
        // The table starts at byte 40. Its first entry is black already, since the vector is
        // zero-filled, so only the second, at byte 44, has to be written.
        std::uint8_t const white[4] = {255, 255, 255, 0};
        std::memcpy(out.data() + 44, white, 4);
    }
    auto const table_colors = standard_table(bits);
    NearestColor nearest{table_colors};
    for (int r = 0; r < rect.height(); ++r) {
        int const y = rect.bottom - 1 - r;
        encode_row(surface.row(y) + rect.left, rect.width(), rect.width(), bits, surface.mono, nearest,
            out.data() + 40 + table + static_cast<std::size_t>(r) * row_bytes, row_bytes);
    }
    return out;
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace {

// Passes 0 as the readable size, so the header and colour table are taken to be fully present; the
// caller has to guarantee that. The view only points into the caller's memory and must not outlive
// it.
bool view_of(BITMAPINFO const* info, void const* bits, DibView& view)
{
    if (!info || !parse_dib_header(info, 0, view.layout))
        return false;
    view.header = reinterpret_cast<std::uint8_t const*>(info);
    view.colors = view.header + view.layout.header_bytes;
    view.bits = static_cast<std::uint8_t const*>(bits);
    return true;
}

} // namespace

// Returns the number of rows stored in the bitmap, which can be fewer than `lines` when the band
// runs past the DIB or the bitmap is shorter. The DIB's top row lines up with the bitmap's top
// row, and no scaling is done.
int SetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    Lock lock{gdi_mutex()};
    auto* bitmap = find<BitmapData>(handle);
    DibView dib;
    if (!bitmap || !bits || usage != DIB_RGB_COLORS || !view_of(info, bits, dib))
        return 0;
    int const h = dib.layout.height;
    if (dib.layout.top_down && (start != 0 || static_cast<int>(lines) < h))
        return 0; // bands of a top-down picture are not supported
    std::int64_t const first = start;
    // The sum is 64-bit so that a large start plus lines cannot wrap. Start 8 with 10 lines of a
    // 12-row DIB gives rows 8 to 11.
    std::int64_t const last = std::min<std::int64_t>(std::int64_t{start} + lines, h);
    if (first >= last)
        return 0;
    auto surface = decode_dib(dib, static_cast<int>(first), static_cast<int>(last - first));
    if (!surface)
        return 0;
    Surface& target = *bitmap->surface;
    int copied = 0;
    for (int r = 0; r < surface->height; ++r) {
        // Surface row r holds DIB row last - 1 - r. For a 12-row DIB and the band 2 to 4, last is
        // 5, so r = 0 is DIB row 4 and lands on bitmap row 7.
        int const y = h - 1 - (static_cast<int>(last) - 1 - r);
        if (y < 0 || y >= target.height)
            continue;
        int const w = std::min(target.width, surface->width);
        for (int x = 0; x < w; ++x) {
            std::uint32_t const color = surface->at(x, r);
            target.row(y)[x] = target.mono ? mono_of(color) : color;
        }
        ++copied;
    }
    return copied;
}

// The size of the new bitmap comes from `header`, while the pixels are described by `info`; the
// two may differ. Without CBM_INIT, `bits` and `info` are not looked at.
HBITMAP CreateDIBitmap(
    HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage)
{
    Lock lock{gdi_mutex()};
    PackedDibLayout layout;
    if (!header)
        return 0;
    if (header->biSize == 12) {
        auto const* core = reinterpret_cast<BITMAPCOREHEADER const*>(header);
        layout.width = core->bcWidth;
        layout.height = static_cast<std::int16_t>(core->bcHeight);
    } else if (header->biSize >= 40) {
        layout.width = header->biWidth;
        layout.height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    } else {
        return 0;
    }
    if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxBitmapSide || layout.height > kMaxBitmapSide)
        return 0;
    if ((init & CBM_INIT) && (!bits || !info))
        return 0;
    DibView view;
    // The pixel description is checked before the bitmap is created, so a refusal here leaves no
    // object to delete.
    if ((init & CBM_INIT) && (!view_of(info, bits, view) || usage != DIB_RGB_COLORS))
        return 0;
    HBITMAP const bitmap = CreateCompatibleBitmap(dc, layout.width, layout.height);
    if (!bitmap)
        return 0;
    // SetDIBits takes the same lock again, which works only because the mutex is recursive. If it
    // stores no rows, the new bitmap is deleted so that the caller does not lose track of a
    // handle.
    if ((init & CBM_INIT) && SetDIBits(dc, bitmap, 0, static_cast<UINT>(view.layout.height), bits, info, usage) == 0) {
        DeleteObject(bitmap);
        return 0;
    }
    return bitmap;
}

// Works in three ways. No bits and a zero bit count only fills in the bitmap's description and
// returns 1; no bits with a depth set writes the colour table and image size and returns the row
// count; with bits it also encodes the band.
int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    Lock lock{gdi_mutex()};
    auto* bitmap = find<BitmapData>(handle);
    if (!bitmap || !info || usage != DIB_RGB_COLORS)
        return 0;
    Surface const& surface = *bitmap->surface;
    auto* raw = reinterpret_cast<std::uint8_t*>(info);
    DWORD const size = info->bmiHeader.biSize;
    bool const core = size == 12;
    if (!core && size < 40)
        return 0;
    int width = 0, height = 0, count = 0;
    if (core) {
        auto* h = reinterpret_cast<BITMAPCOREHEADER*>(info);
        width = h->bcWidth;
        height = static_cast<std::int16_t>(h->bcHeight);
        count = h->bcBitCount;
    } else {
        width = info->bmiHeader.biWidth;
        height = info->bmiHeader.biHeight;
        count = info->bmiHeader.biBitCount;
    }
    if (!bits && count == 0) {
        // Only describe the bitmap.
        int const depth = surface.mono ? 1 : 24;
        if (core) {
            auto* h = reinterpret_cast<BITMAPCOREHEADER*>(info);
            h->bcWidth = static_cast<WORD>(surface.width);
            h->bcHeight = static_cast<WORD>(surface.height);
            h->bcPlanes = 1;
            h->bcBitCount = static_cast<WORD>(depth);
        } else {
            info->bmiHeader.biWidth = surface.width;
            info->bmiHeader.biHeight = surface.height;
            info->bmiHeader.biPlanes = 1;
            info->bmiHeader.biBitCount = static_cast<WORD>(depth);
            info->bmiHeader.biCompression = BI_RGB;
            info->bmiHeader.biSizeImage =
                static_cast<DWORD>(((surface.width * depth + 31) / 32) * 4) * static_cast<DWORD>(surface.height);
        }
        return 1;
    }
    if (count != 1 && count != 4 && count != 8 && count != 24)
        return 0;
    if (width <= 0 || width > kMaxBitmapSide || height == 0 || height < -kMaxBitmapSide || height > kMaxBitmapSide)
        return 0;
    bool const top_down = height < 0;
    if (top_down && core)
        return 0;
    int const rows = std::abs(height);
    DWORD const row_bytes = static_cast<DWORD>(((static_cast<std::int64_t>(width) * count + 31) / 32) * 4);
    auto const table = standard_table(count);
    std::uint8_t* entries = raw + size;
    // The complete table for the depth is written right after the header, so `info` needs room for
    // 2, 16 or 256 entries even if the caller wants only sizes.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (core) {
            entries[i * 3] = GetBValue(table[i]);
            entries[i * 3 + 1] = GetGValue(table[i]);
            entries[i * 3 + 2] = GetRValue(table[i]);
        } else {
            entries[i * 4] = GetBValue(table[i]);
            entries[i * 4 + 1] = GetGValue(table[i]);
            entries[i * 4 + 2] = GetRValue(table[i]);
            entries[i * 4 + 3] = 0;
        }
    }
    if (!core) {
        info->bmiHeader.biSizeImage = row_bytes * static_cast<DWORD>(rows);
        info->bmiHeader.biCompression = BI_RGB;
    }
    if (!bits)
        return rows;
    NearestColor nearest{table};
    int written = 0;
    std::int64_t const last = std::min<std::int64_t>(std::int64_t{start} + lines, rows);
    for (std::int64_t k = start; k < last; ++k) {
        // DIB row k (0 = bottom) shows bitmap row rows - 1 - k.
        int const y = rows - 1 - static_cast<int>(k);
        // A bottom-up band is packed from the start of the buffer, but top-down rows go to their
        // place in the whole picture. With 10 rows and start 4, DIB row 4 is stored at 0 bottom-up
        // and at 5 top-down.
        std::size_t const stored =
            top_down ? static_cast<std::size_t>(rows - 1 - k) : static_cast<std::size_t>(k - start);
        std::uint8_t* out = static_cast<std::uint8_t*>(bits) + stored * row_bytes;
        // A DIB taller than the bitmap gets black rows at its bottom, and they count as written.
        // With 10 rows and a bitmap of 8, DIB rows 0 and 1 are blank and row 2 shows the bitmap's
        // last row.
        if (y >= surface.height) {
            std::memset(out, 0, row_bytes);
        } else {
            encode_row(
                surface.row(y), width, std::min(width, surface.width), count, surface.mono, nearest, out, row_bytes);
        }
        ++written;
    }
    return written;
}

namespace {

// Records a DIB call: the parameters, then the header, colour table and `rows` rows.
void record_dib(DcData& dc, WORD function, std::vector<WORD> params, DibView const& dib, DWORD rows)
{
    DWORD const table = dib.layout.header_bytes + dib.layout.color_table_bytes;
    std::uint64_t const bytes = std::uint64_t{table} + std::uint64_t{dib.layout.row_bytes} * rows;
    if (bytes > 0x3FFFFFFF)
        return;
    std::size_t const at = params.size();
    // Records are made of 16-bit words, so an odd byte count is rounded up: 51 bytes take 26
    // words, and the spare byte stays zero from the resize.
    params.resize(at + static_cast<std::size_t>((bytes + 1) / 2));
    auto* out = reinterpret_cast<std::uint8_t*>(params.data() + at);
    std::memcpy(out, dib.header, table);
    std::memcpy(out + table, dib.bits, static_cast<std::size_t>(bytes - table));
    dc.recorder->record_words(function, params);
}

// Draws a decoded DIB band on a context.
void draw_decoded(
    DcData& dc, Surface const& source, int x, int y, int w, int h, int sx, int sy, int sw, int sh, DWORD rop)
{
    Surface* dest = target_surface(dc);
    if (!dest)
        return;
    BltSource src;
    src.surface = &source;
    src.x = sx;
    src.y = sy;
    src.width = sw;
    src.height = sh;
    src.kind = dest->mono ? SourceKind::ColorToMonoByBrightness : SourceKind::SameFormat;
    // Both corners are mapped, not just the origin and size, so the context's scaling applies to
    // the extent, and a reversed axis produces a negative size, which the blitter treats as
    // mirroring.
    POINT const a = to_device(dc, x, y);
    POINT const b = to_device(dc, x + w, y + h);
    blt(dc, a.x, a.y, b.x - a.x, b.y - a.y, &src, rop);
}

} // namespace

int SetDIBitsToDevice(HDC handle, int x, int y, int width, int height, int source_x, int source_y, UINT start,
    UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    DibView dib;
    if (!dc || !bits || usage != DIB_RGB_COLORS || !view_of(info, bits, dib) || width <= 0 || height <= 0)
        return 0;
    if (dib.layout.top_down && (start != 0 || static_cast<int>(lines) < dib.layout.height))
        return 0;
    if (dc->recorder) {
        DWORD const rows = std::min<DWORD>(lines, static_cast<DWORD>(dib.layout.height));
        auto w = [](int v) { return static_cast<WORD>(v); };
        // The parameters are stored in the reverse of the call's order, usage first and x last,
        // each cut to 16 bits. A negative coordinate keeps its low word, so it can be read back as
        // a signed value.
        record_dib(*dc, META_SETDIBTODEV,
            {static_cast<WORD>(usage), static_cast<WORD>(rows), static_cast<WORD>(start), w(source_y), w(source_x),
                w(height), w(width), w(y), w(x)},
            dib, rows);
        return static_cast<int>(rows);
    }
    // The DIB rows present in `bits`, and those the rectangle shows.
    std::int64_t const first = std::max<std::int64_t>({start, source_y, 0});
    std::int64_t const last = std::min<std::int64_t>(
        {std::int64_t{start} + lines, std::int64_t{source_y} + height, std::int64_t{dib.layout.height}});
    if (first >= last)
        return 0;
    // decode_dib expects bottom-up bits to begin at its first row, so the pointer skips the rows
    // before it, 5 in the example above. A top-down picture is always given whole here and keeps
    // its pointer.
    DibView band = dib;
    band.bits =
        dib.layout.top_down ? dib.bits : dib.bits + static_cast<std::size_t>(first - start) * dib.layout.row_bytes;
    auto surface = decode_dib(band, static_cast<int>(first), static_cast<int>(last - first));
    if (!surface)
        return 0;
    // Destination row r shows DIB row source_y + height - 1 - r.
    int const top_row = static_cast<int>(std::int64_t{source_y} + height - 1 - (last - 1));
    int const rows = static_cast<int>(last - first);
    // The band is placed below the part of the rectangle that has no data: 25 + 50 - 30 gives 45
    // empty rows in the example. The decoded surface holds just the band, hence source row 0.
    draw_decoded(*dc, *surface, x, y + top_row, width, rows, source_x, 0, width, rows, SRCCOPY);
    return rows;
}

int StretchDIBits(HDC handle, int x, int y, int width, int height, int source_x, int source_y, int source_width,
    int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    DibView dib;
    if (!dc || !bits || usage != DIB_RGB_COLORS || !view_of(info, bits, dib))
        return 0;
    if (dc->recorder) {
        auto w = [](int v) { return static_cast<WORD>(v); };
        record_dib(*dc, META_STRETCHDIB,
            {static_cast<WORD>(rop & 0xFFFF), static_cast<WORD>(rop >> 16), static_cast<WORD>(usage), w(source_height),
                w(source_width), w(source_y), w(source_x), w(height), w(width), w(y), w(x)},
            dib, static_cast<DWORD>(dib.layout.height));
        return dib.layout.height;
    }
    auto surface = decode_dib(dib, 0, dib.layout.height);
    if (!surface)
        return 0;
    // DIB y runs up from the bottom row.
    int const top = dib.layout.height - source_y - source_height;
    // The source offset is turned from bottom-based to top-based. For a 100-row DIB with source_y
    // 10 and source_height 30, top is 60, so surface rows 60 to 89 show DIB rows 39 down to 10.
    draw_decoded(*dc, *surface, x, y, width, height, source_x, top, source_width, source_height, rop);
    return dib.layout.height;
}

// ---------------------------------------------------------------------------------
// Packed DIBs with sizes checked against their block

namespace platform::gdi {

BOOL CheckPackedDib(const void* dib, DWORD bytes, PackedDibLayout* layout)
{
    PackedDibLayout found;
    // The minimum of 12 bytes has to be tested here, because parse_dib_header takes a length of 0
    // to mean that no limit is known.
    if (!dib || bytes < 12 || !parse_dib_header(dib, bytes, found))
        return FALSE;
    std::uint64_t const total = std::uint64_t{found.header_bytes} + found.color_table_bytes + found.image_bytes;
    if (total > bytes)
        return FALSE;
    if (layout)
        *layout = found;
    return TRUE;
}

// The length is checked once here; CreateDIBitmap parses the header again without knowing it. The
// pixels begin straight after the colour table.
HBITMAP CreateBitmapFromPackedDib(HDC dc, const void* dib, DWORD bytes)
{
    PackedDibLayout layout;
    if (!CheckPackedDib(dib, bytes, &layout))
        return 0;
    auto const* base = static_cast<std::uint8_t const*>(dib);
    return CreateDIBitmap(dc, static_cast<BITMAPINFOHEADER const*>(dib), CBM_INIT,
        base + layout.header_bytes + layout.color_table_bytes, static_cast<BITMAPINFO const*>(dib), DIB_RGB_COLORS);
}

HGLOBAL CreatePackedDib(HDC dc, HBITMAP bitmap, int bit_count)
{
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24)
        return 0;
    BITMAP info;
    if (GetObject(bitmap, sizeof info, &info) == 0)
        return 0;
    DWORD const row_bytes = static_cast<DWORD>(((info.bmWidth * bit_count + 31) / 32) * 4);
    DWORD const image = row_bytes * static_cast<DWORD>(info.bmHeight);
    // Four bytes for each of 2^bit_count colours: 8, 64 or 1024 bytes, which matches the table
    // GetDIBits writes for an info header.
    DWORD const table = bit_count <= 8 ? (4u << bit_count) : 0;
    HGLOBAL const block = GlobalAlloc(GHND, 40 + table + image);
    if (!block)
        return 0;
    auto* base = static_cast<std::uint8_t*>(GlobalLock(block));
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = info.bmWidth;
    header.biHeight = info.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bit_count);
    header.biSizeImage = image;
    // The header has to be in the block before GetDIBits runs, because that call takes the width,
    // height and depth it should produce from there. GHND zero-fills the block, so nothing
    // undefined is left in it.
    std::memcpy(base, &header, sizeof header);
    int const rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), base + 40 + table,
        reinterpret_cast<BITMAPINFO*>(base), DIB_RGB_COLORS);
    GlobalUnlock(block);
    if (rows != info.bmHeight) {
        GlobalFree(block);
        return 0;
    }
    return block;
}

// An icon image stores its colour rows first and a 1-bit mask after them, under a header whose
// height covers both. Each half is decoded as a separate DIB over the same block.
HICON CreateIconFromPackedDib(const void* image, DWORD bytes)
{
    Lock lock{gdi_mutex()};
    PackedDibLayout layout;
    if (!image || bytes < 12 || !parse_dib_header(image, bytes, layout) || layout.top_down || layout.height < 2)
        return 0;
    int const height = layout.height / 2;
    std::uint64_t const color_bytes = std::uint64_t{layout.row_bytes} * static_cast<std::uint64_t>(height);
    std::uint64_t const mask_row = ((static_cast<std::uint64_t>(layout.width) + 31) / 32) * 4;
    std::uint64_t const offset = std::uint64_t{layout.header_bytes} + layout.color_table_bytes;
    // CheckPackedDib would ask for too much, as it counts the mask rows at the colour depth. A 32
    // x 32 icon at 4 bits needs 104 bytes of header and table, 512 of colour and 128 of mask, 744
    // in all, not 1128.
    if (offset + color_bytes + mask_row * static_cast<std::uint64_t>(height) > bytes)
        return 0;
    auto const* base = static_cast<std::uint8_t const*>(image);
    DibView colors;
    colors.layout = layout;
    colors.layout.height = height;
    colors.header = base;
    colors.colors = base + layout.header_bytes;
    colors.bits = base + offset;
    static constexpr std::uint8_t kBlackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    DibView mask;
    mask.layout = colors.layout;
    // The black and white table has 4-byte entries, so the mask must be read as having an info
    // header even when the image itself has a core one.
    mask.layout.core_header = false;
    mask.layout.bit_count = 1;
    mask.layout.color_count = 2;
    mask.layout.row_bytes = static_cast<DWORD>(mask_row);
    mask.colors = kBlackWhite;
    mask.bits = colors.bits + color_bytes;
    auto color_surface = decode_dib(colors, 0, height);
    auto mask_surface = decode_dib(mask, 0, height);
    if (!color_surface || !mask_surface)
        return 0;
    // The mask was decoded through a table of pure black and white, so its pixels already have the
    // two values a monochrome surface may hold, and setting the flag is enough.
    mask_surface->mono = true;
    IconData icon;
    icon.image = std::move(color_surface);
    icon.mask = std::move(mask_surface);
    return add_object(std::move(icon));
}

// Succeeds only when all rows were handled, either drawn or, on a metafile context, taken for
// recording.
BOOL DrawPackedDib(HDC dc, int x, int y, const void* dib, DWORD bytes)
{
    PackedDibLayout layout;
    if (!CheckPackedDib(dib, bytes, &layout))
        return FALSE;
    auto const* base = static_cast<std::uint8_t const*>(dib);
    return SetDIBitsToDevice(dc, x, y, layout.width, layout.height, 0, 0, 0, static_cast<UINT>(layout.height),
               base + layout.header_bytes + layout.color_table_bytes, static_cast<BITMAPINFO const*>(dib),
               DIB_RGB_COLORS) == layout.height;
}

} // namespace platform::gdi
