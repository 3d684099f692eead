#pragma once
// The graphics layer's internals: surfaces, the object table, context state, and the
// blitter and text entry points the public functions share.

#include "platform/gdi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::gdi::detail {

using platform::gdi::CheckPackedDib;
using platform::gdi::PackedDibLayout;

// Pixels are 0x00BBGGRR, as COLORREF without its flag byte. A monochrome surface holds
// only 0 (black) and 0xFFFFFF (white), so raster operations work on both alike.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0;
inline std::uint32_t pixel_of(COLORREF color) { return color & 0xFFFFFF; }

// A colour's place on a monochrome surface: white when it is at least half bright.
inline std::uint32_t mono_of(COLORREF color)
{
    unsigned const brightness = GetRValue(color) * 30u + GetGValue(color) * 59u + GetBValue(color) * 11u;
    return brightness >= 12800u ? kWhite : kBlack;
}

struct Surface {
    int width = 0;
    int height = 0;
    bool mono = false;
    std::unique_ptr<std::uint32_t[]> pixels;

    std::uint32_t* row(int y) { return pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
    std::uint32_t const* row(int y) const
    {
        return pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }

    // nullptr when the size is out of range or memory is short.
    static std::unique_ptr<Surface> make(int width, int height, bool mono, std::uint32_t fill);
    std::unique_ptr<Surface> copy() const;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    Rect intersect(Rect const& other) const
    {
        Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
        if (r.empty())
            return {};
        return r;
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Glyph {
    bool rendered = false;
    int advance = 0;
    int left = 0; // from the pen position to the bitmap's left column
    int top = 0;  // from the baseline up to the bitmap's top row
    int width = 0;
    int rows = 0;
    int pitch = 0;
    std::vector<std::uint8_t> bits; // 1 bit per pixel, most significant bit first
};

struct RealFont; // FreeType face at one size; defined in gdi_text.cpp

struct BitmapData {
    std::unique_ptr<Surface> surface;
    HDC selected_in = 0;
};

struct BrushData {
    LOGBRUSH logical{};
    std::shared_ptr<Surface const> pattern; // pattern and hatched brushes
};

struct PenData {
    LOGPEN logical{};
};

struct FontData {
    LOGFONT logical{};
    std::shared_ptr<RealFont> real;
};

struct IconData {
    std::unique_ptr<Surface> mask;  // monochrome
    std::unique_ptr<Surface> image; // colour or monochrome
};

struct MetaFileData {
    std::vector<std::uint8_t> bits;
};

class MetaRecorder;

enum class DcKind : std::uint8_t { Memory, Screen, Metafile };

struct DcState {
    HBITMAP bitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;
    COLORREF bk_color = RGB(255, 255, 255);
    COLORREF text_color = RGB(0, 0, 0);
    int bk_mode = OPAQUE;
    int stretch_mode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    UINT text_align = TA_TOP | TA_LEFT;
    int map_mode = MM_TEXT;
    POINT window_org{};
    SIZE window_ext{1, 1};
    POINT viewport_org{};
    SIZE viewport_ext{1, 1};
    POINT position{};
    POINT brush_org{};
    std::optional<Rect> clip; // device coordinates of the target surface
};

struct DcData {
    DcKind kind = DcKind::Memory;
    DcState state;
    std::vector<DcState> saved;
    POINT origin{};            // screen contexts: where logical (0, 0) lies before mapping
    std::vector<Rect> visible; // screen contexts: what may be drawn (surface coordinates)
    std::unique_ptr<MetaRecorder> recorder;
};

using ObjectData =
    std::variant<std::monostate, DcData, BitmapData, BrushData, PenData, FontData, IconData, MetaFileData>;

struct Object {
    ObjectData data;
    bool stock = false;
};

// One lock for the whole layer; recursive because GrayString calls back into it.
std::recursive_mutex& gdi_mutex();
using Lock = std::lock_guard<std::recursive_mutex>;

// The object table. Lookups return nullptr for a handle that is not a live object of
// that kind.
HGDIOBJ add_object(ObjectData data, bool stock = false);
void remove_object(HGDIOBJ handle);
Object* find_object(HGDIOBJ handle);
template <typename T> T* find(HGDIOBJ handle)
{
    Object* object = find_object(handle);
    return object ? std::get_if<T>(&object->data) : nullptr;
}
void ensure_stock_objects();
HGDIOBJ stock_object(int index);
HBITMAP default_bitmap();
std::size_t live_object_count();

Surface& screen_surface();

// The surface a context draws on (nullptr for a metafile context).
Surface* target_surface(DcData& dc);
// What the context may touch, in surface coordinates.
std::vector<Rect> clip_rects(DcData& dc);
// Logical to surface coordinates.
POINT to_device(DcData const& dc, int x, int y);
POINT to_logical(DcData const& dc, int x, int y);
// A logical rectangle's surface rectangle, normalised.
Rect to_device_rect(DcData const& dc, int left, int top, int right, int bottom);
// The context's brush origin on its surface.
POINT brush_origin(DcData const& dc);

// Raster operations.
std::uint32_t rop3_generic(std::uint8_t code, std::uint32_t pattern, std::uint32_t source, std::uint32_t dest);
std::uint32_t rop2_apply(int rop2, std::uint32_t pen, std::uint32_t dest);
inline bool rop_uses_source(std::uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool rop_uses_pattern(std::uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// The brush realised for a destination: a tile of destination pixels.
struct RealBrush {
    bool null = false;
    int width = 1;
    int height = 1;
    std::vector<std::uint32_t> tile;
    std::uint32_t at(int x, int y) const
    {
        int const tx = ((x % width) + width) % width;
        int const ty = ((y % height) + height) % height;
        return tile[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx)];
    }
};
RealBrush realise_brush(HBRUSH brush, DcData const& dc, bool dest_mono);

// How source pixels become destination pixels.
enum class SourceKind : std::uint8_t {
    SameFormat,  // copied as they are
    MonoToColor, // white -> background colour, black -> text colour (of the destination)
    ColorToMono, // background colour of the source context -> white, else black
    ColorToMonoByBrightness,
};

struct BltSource {
    Surface const* surface = nullptr;
    int x = 0, y = 0, width = 0, height = 0; // surface coordinates; negative sizes mirror
    SourceKind kind = SourceKind::SameFormat;
    std::uint32_t source_bk = kWhite;
};

// The one blitter: `dest_rect` in surface coordinates (negative sizes mirror), clipped to
// the context; the source is stretched to it when the sizes differ.
void blt(DcData& dc, int x, int y, int width, int height, BltSource const* source, DWORD rop,
    RealBrush const* brush = nullptr);
// Fills a surface rectangle with one pixel value, clipped.
void fill_solid(DcData& dc, Rect rect, std::uint32_t value);
// The colour `color` becomes on the context's surface.
std::uint32_t device_color(DcData& dc, COLORREF color);

// DIB decoding shared by the DIB functions and the metafile player.
struct DibView {
    PackedDibLayout layout;
    std::uint8_t const* header = nullptr;
    std::uint8_t const* colors = nullptr;
    std::uint8_t const* bits = nullptr;
    DWORD bits_bytes = 0; // what `bits` may be read up to
};
// Parses a header and its colour table (at most `header_bytes` readable, 0 = unchecked).
bool parse_dib_header(void const* info, DWORD header_bytes, PackedDibLayout& layout);
// Decodes rows [first_row, first_row + rows) of a DIB (DIB row numbers, 0 = bottom) into a
// colour surface of width x rows (top row first).
std::unique_ptr<Surface> decode_dib(DibView const& dib, int first_row, int rows);
// A DIB's pixels as an RGB (COLORREF) colour table entry.
COLORREF dib_color(DibView const& dib, DWORD index);

// Text.
std::shared_ptr<RealFont> realise_font(LOGFONT const& logical);
std::shared_ptr<RealFont> dc_font(DcData const& dc);
TEXTMETRIC const& font_metrics(RealFont const& font);
Glyph const& font_glyph(RealFont& font, unsigned char ch);
std::string const& font_file(RealFont const& font);
int text_width(RealFont& font, char const* text, int count);
// Draws text with the top-left of its cell at surface point `at`, clipped to `clip`
// (surface coordinates) in addition to the context.
void draw_text_run(
    DcData& dc, RealFont& font, POINT at, char const* text, int count, int const* dx, std::optional<Rect> clip);

// Metafile recording; each returns true when the context is a metafile context (and the
// call was recorded), so the drawing function returns at once.
class MetaRecorder {
public:
    explicit MetaRecorder(std::string file)
        : m_file(std::move(file))
    {
    }

    void record(WORD function, std::initializer_list<WORD> params);
    void record_words(WORD function, std::vector<WORD> const& params);
    // SelectObject: writes the object's creation the first time, then the selection.
    bool select(HGDIOBJ object);
    void object_deleted(HGDIOBJ object);
    std::vector<std::uint8_t> finish();
    std::string const& file() const { return m_file; }

private:
    int slot_of(HGDIOBJ object);

    std::string m_file;
    std::vector<WORD> m_words; // records after the header
    DWORD m_max_record = 0;
    std::vector<HGDIOBJ> m_slots; // slot -> object (0 = free)
    int m_max_slots = 0;
};

// Every metafile context's recorder, so DeleteObject can write a deletion into each.
void for_each_recorder(void (*fn)(MetaRecorder&, HGDIOBJ), HGDIOBJ object);

// Serialises a surface rectangle as a packed DIB (1 bit for monochrome with a black and
// white table, else 24 bits).
std::vector<std::uint8_t> surface_to_dib(Surface const& surface, Rect rect);

// The icon's pixels as straight RGBA, row after row: clear where the mask lets the screen
// through and the image adds nothing to it. False when the handle is no icon.
bool IconRgba(HICON icon, int& width, int& height, std::vector<std::uint8_t>& rgba);

} // namespace platform::gdi::detail
