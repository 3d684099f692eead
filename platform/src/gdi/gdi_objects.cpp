// The object table, surfaces, stock objects, bitmaps, brushes, pens, system colours.

#include "gdi_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::gdi::detail {

namespace {

// Handles start at 32 so that a system colour index + 1 never names an object.
constexpr HGDIOBJ kFirstHandle = 32;

// The table is built on the first call, so it is ready even when another file's static initialiser
// asks for it. Slots 0 to 31 are created empty and are not handed out, which makes 32 the first
// handle add_object can return.
std::vector<Object>& table()
{
    static std::vector<Object> objects(kFirstHandle);
    return objects;
}

// Numbers of emptied slots, used as a stack: add_object takes the one freed last, so a deleted
// handle can come back at once as a different object.
std::vector<HGDIOBJ>& free_handles()
{
    static std::vector<HGDIOBJ> handles;
    return handles;
}

// Counts filled slots, stock objects included. add_object and remove_object keep it in step with
// the table, so a slot must not be filled or emptied by other means.
std::size_t g_live = 0;

} // namespace

// Guards the table, the free list, the stock handles and the system colours. It is recursive so
// that a thread already holding it can enter a function that locks again, as happens when
// realise_brush asks GetSysColor for a colour under its caller's lock.
std::recursive_mutex& gdi_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Returns null both for a size out of range and for a failed allocation, so callers need one test
// for either. A surface that does come back has at least one pixel and all its pixels set.
std::unique_ptr<Surface> Surface::make(int width, int height, bool mono, std::uint32_t fill)
{
    // The product is taken in 64 bits, as two sides that pass their own limits could still
    // overflow an int when multiplied.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        static_cast<std::int64_t>(width) * height > kMaxBitmapPixels)
        return nullptr;
    auto surface = std::unique_ptr<Surface>(new (std::nothrow) Surface);
    if (!surface)
        return nullptr;
    std::size_t const count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    surface->pixels.reset(new (std::nothrow) std::uint32_t[count]);
    if (!surface->pixels)
        return nullptr;
    surface->width = width;
    surface->height = height;
    surface->mono = mono;
    // A monochrome surface holds just kBlack or kWhite, so a nonzero fill of whatever value
    // becomes kWhite there; a colour surface takes the fill as it is.
    std::fill_n(surface->pixels.get(), count, mono ? (fill ? kWhite : kBlack) : fill);
    return surface;
}

// Gives a deep copy with its own pixel array, or null when make cannot allocate it. The fill
// passed to make does not matter, because the copy overwrites every pixel.
std::unique_ptr<Surface> Surface::copy() const
{
    auto result = make(width, height, mono, 0);
    if (result)
        std::memcpy(result->pixels.get(), pixels.get(),
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::uint32_t));
    return result;
}

// Takes ownership of the data and returns 0 when the table is full, in which case the data is
// destroyed with the parameter. Growing the table can move its elements, so an Object pointer from
// find_object must not be used after a call to this.
HGDIOBJ add_object(ObjectData data, bool stock)
{
    auto& objects = table();
    auto& handles = free_handles();
    HGDIOBJ handle = 0;
    if (!handles.empty()) {
        handle = handles.back();
        handles.pop_back();
    } else {
        // The last slot that can be added is 0xFFFF: with 65535 slots the next handle is 65535,
        // with 65536 the call is refused. Freed slots are tried first, so a full table still
        // accepts objects after deletions.
        if (objects.size() > 0xFFFF)
            return 0;
        objects.emplace_back();
        handle = static_cast<HGDIOBJ>(objects.size() - 1);
    }
    objects[handle].data = std::move(data);
    objects[handle].stock = stock;
    ++g_live;
    return handle;
}

// An unknown or already emptied handle is ignored, which keeps a number from entering the free
// list twice and then being given to two objects. No check is made here for stock or selected
// objects; DeleteObject does that before calling.
void remove_object(HGDIOBJ handle)
{
    Object* object = find_object(handle);
    if (!object)
        return;
    // Assigning monostate destroys the held data and also marks the slot as empty for find_object.
    object->data = std::monostate{};
    object->stock = false;
    free_handles().push_back(handle);
    --g_live;
}

// Turns a handle into its slot, or null for 0, for the reserved numbers below 32, for numbers past
// the end and for emptied slots. The pointer is good until the table next grows or the object is
// removed, so use it under the lock and do not store it.
Object* find_object(HGDIOBJ handle)
{
    auto& objects = table();
    if (handle < kFirstHandle || handle >= objects.size())
        return nullptr;
    Object& object = objects[handle];
    if (std::holds_alternative<std::monostate>(object.data))
        return nullptr;
    return &object;
}

std::size_t live_object_count() { return g_live; }

// Calls fn for each device context that has a recorder, passing the object through unchanged. The
// loop walks the table itself, so fn must not add objects: growth would invalidate the iteration.
void for_each_recorder(void (*fn)(MetaRecorder&, HGDIOBJ), HGDIOBJ object)
{
    for (Object& candidate : table())
        if (auto* dc = std::get_if<DcData>(&candidate.data); dc && dc->recorder)
            fn(*dc->recorder, object);
}

namespace {

// Indexed by the stock object constants. Entries that ensure_stock_objects does not fill stay 0,
// and stock_object hands that 0 on as "no such object".
std::array<HGDIOBJ, 17> g_stock{};
HBITMAP g_default_bitmap = 0;

HBRUSH make_solid(COLORREF color, bool stock)
{
    BrushData brush;
    brush.logical = {BS_SOLID, color, 0};
    return add_object(std::move(brush), stock);
}

// The width goes in the x member of the point; y is left at 0. Stock pens are one unit wide.
HPEN make_pen(int style, COLORREF color, bool stock)
{
    PenData pen;
    pen.logical = {static_cast<UINT>(style), {1, 0}, color};
    return add_object(std::move(pen), stock);
}

HFONT make_stock_font(int height, int weight, BYTE pitch, char const* face)
{
    FontData font;
    font.logical.lfHeight = height;
    font.logical.lfWeight = weight;
    font.logical.lfPitchAndFamily = pitch;
    // strncpy pads a short name with zeros but adds no terminator to one that fills the count, so
    // the copy stops one short of the array and leaves its last character as FontData set it up.
    std::strncpy(font.logical.lfFaceName, face, LF_FACESIZE - 1);
    return add_object(std::move(font), true);
}

} // namespace

// Creates the shared objects on first use; later calls return at the first test. default_bitmap
// and stock_object both call it, so neither depends on some earlier start-up step. The caller is
// expected to hold the lock, since none is taken here.
void ensure_stock_objects()
{
    if (g_default_bitmap)
        return;
    g_stock[WHITE_BRUSH] = make_solid(RGB(255, 255, 255), true);
    g_stock[LTGRAY_BRUSH] = make_solid(RGB(192, 192, 192), true);
    g_stock[GRAY_BRUSH] = make_solid(RGB(128, 128, 128), true);
    g_stock[DKGRAY_BRUSH] = make_solid(RGB(64, 64, 64), true);
    g_stock[BLACK_BRUSH] = make_solid(RGB(0, 0, 0), true);
    BrushData null_brush;
    null_brush.logical = {BS_NULL, 0, 0};
    g_stock[NULL_BRUSH] = add_object(std::move(null_brush), true);
    g_stock[WHITE_PEN] = make_pen(PS_SOLID, RGB(255, 255, 255), true);
    g_stock[BLACK_PEN] = make_pen(PS_SOLID, RGB(0, 0, 0), true);
    g_stock[NULL_PEN] = make_pen(PS_NULL, 0, true);
    // The system font is a bold sans of 10 points; the variable-pitch font the dialog
    // face of 8 points; the fixed fonts a monospaced face of 10 points.
    g_stock[OEM_FIXED_FONT] = make_stock_font(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal");
    g_stock[ANSI_FIXED_FONT] = make_stock_font(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier");
    g_stock[ANSI_VAR_FONT] = make_stock_font(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    g_stock[SYSTEM_FONT] = make_stock_font(-13, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
    // Two indices share one handle here, so the number of live objects is lower than the number of
    // filled entries.
    g_stock[DEVICE_DEFAULT_FONT] = g_stock[SYSTEM_FONT];
    g_stock[SYSTEM_FIXED_FONT] = make_stock_font(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys");
    BitmapData bitmap;
    bitmap.surface = Surface::make(1, 1, true, kWhite);
    // This assignment comes last because a nonzero g_default_bitmap is what tells the next call
    // that all the stock objects exist.
    g_default_bitmap = add_object(std::move(bitmap), true);
}

HBITMAP default_bitmap()
{
    ensure_stock_objects();
    return g_default_bitmap;
}

HGDIOBJ stock_object(int index)
{
    ensure_stock_objects();
    if (index < 0 || index >= static_cast<int>(g_stock.size()))
        return 0;
    return g_stock[static_cast<std::size_t>(index)];
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

// ---------------------------------------------------------------------------------
// Rectangles

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

// A rectangle includes its left and top edges but not its right and bottom ones, so equal edges
// already mean empty, and so do crossed edges. A null pointer counts as empty as well.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL OffsetRect(RECT* rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Moves each edge outwards, so the width grows by twice dx. Negative amounts shrink the rectangle
// and may cross its edges: a width of 10 with dx = -6 ends at -2, which IsRectEmpty reports as
// empty.
BOOL InflateRect(RECT* rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b)
{
    if (!result || !a || !b)
        return FALSE;
    // Built in a local first, so that result may be the same rectangle as a or b. Rectangles that
    // merely touch do not intersect: 0..10 and 10..20 give left 10 and right 10, which is empty.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
        std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *result = {};
        return FALSE;
    }
    *result = r;
    return TRUE;
}

BOOL UnionRect(RECT* result, const RECT* a, const RECT* b)
{
    if (!result || !a || !b)
        return FALSE;
    // An empty rectangle must not take part in the minimum and maximum below, or its position
    // would stretch the union. With one side empty the other is the answer; with both empty the
    // result is FALSE.
    if (IsRectEmpty(a)) {
        *result = *b;
        return !IsRectEmpty(b);
    }
    if (IsRectEmpty(b)) {
        *result = *a;
        return TRUE;
    }
    *result = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point)
{
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

// ---------------------------------------------------------------------------------
// Objects

HGDIOBJ GetStockObject(int index)
{
    Lock lock{gdi_mutex()};
    return stock_object(index);
}

namespace {

// Tells DeleteObject whether a device context still refers to the object. The cost differs: a
// bitmap answers from its own field, while any other kind needs a scan of the whole table. The
// caller must hold the lock.
bool is_selected_anywhere(HGDIOBJ object)
{
    // A bitmap records its context; other objects are found by looking at every context.
    if (auto* bitmap = find<BitmapData>(object))
        return bitmap->selected_in != 0;
    for (Object const& candidate : table()) {
        auto* dc = std::get_if<DcData>(&candidate.data);
        if (!dc)
            continue;
        auto uses = [object](DcState const& state) {
            return state.brush == object || state.pen == object || state.font == object;
        };
        if (uses(dc->state))
            return true;
        // Saved states count as well, since restoring one would bring back a handle whose slot may
        // by then hold something else.
        for (auto const& state : dc->saved)
            if (uses(state))
                return true;
    }
    return false;
}

} // namespace

// Deletes bitmaps, brushes, pens and fonts. Device contexts, icons and metafiles are refused here,
// as is an object still selected in a context.
BOOL DeleteObject(HGDIOBJ handle)
{
    Lock lock{gdi_mutex()};
    Object* object = find_object(handle);
    if (!object)
        return FALSE;
    // Deleting a stock object reports success and leaves it in place, so callers may delete
    // whatever handle they were given without knowing where it came from.
    if (object->stock)
        return TRUE;
    bool const deletable = std::holds_alternative<BitmapData>(object->data) ||
        std::holds_alternative<BrushData>(object->data) || std::holds_alternative<PenData>(object->data) ||
        std::holds_alternative<FontData>(object->data);
    if (!deletable || is_selected_anywhere(handle))
        return FALSE;
    // Recorders are told while the handle still names the old object. After remove_object the same
    // number can be given to a new one, and a recorder could not tell the two apart.
    for_each_recorder([](MetaRecorder& recorder, HGDIOBJ gone) { recorder.object_deleted(gone); }, handle);
    remove_object(handle);
    return TRUE;
}

namespace {

// With no buffer the answer is the full size, so a caller can ask first and allocate afterwards.
// With a buffer, a short count gives a truncated structure and a negative count copies nothing;
// the return value is the number of bytes copied.
int copy_out(void const* source, std::size_t size, int bytes, void* buffer)
{
    if (!buffer)
        return static_cast<int>(size);
    std::size_t const count = std::min(size, static_cast<std::size_t>(std::max(bytes, 0)));
    std::memcpy(buffer, source, count);
    return static_cast<int>(count);
}

// Bytes in one row, rounded up to a whole 16-bit word. Ten pixels at 1 bit need (10 + 15) / 16 = 1
// word, or 2 bytes; three pixels at 24 bits need (72 + 15) / 16 = 5 words, or 10 bytes.
int row_bytes_16(int width, int bits) { return ((width * bits + 15) / 16) * 2; }

} // namespace

int GetObject(HGDIOBJ handle, int bytes, void* buffer)
{
    Lock lock{gdi_mutex()};
    Object* object = find_object(handle);
    if (!object)
        return 0;
    if (auto* bitmap = std::get_if<BitmapData>(&object->data)) {
        BITMAP info;
        info.bmWidth = bitmap->surface->width;
        info.bmHeight = bitmap->surface->height;
        info.bmPlanes = 1;
        // Pixels are stored as 32-bit values but reported as 24-bit, because that is the layout
        // store_bits writes. A caller can therefore size its buffer for GetBitmapBits as
        // bmWidthBytes * bmHeight.
        info.bmBitsPixel = bitmap->surface->mono ? 1 : 24;
        info.bmWidthBytes = row_bytes_16(info.bmWidth, info.bmBitsPixel);
        return copy_out(&info, sizeof info, bytes, buffer);
    }
    if (auto* brush = std::get_if<BrushData>(&object->data))
        return copy_out(&brush->logical, sizeof brush->logical, bytes, buffer);
    if (auto* pen = std::get_if<PenData>(&object->data))
        return copy_out(&pen->logical, sizeof pen->logical, bytes, buffer);
    if (auto* font = std::get_if<FontData>(&object->data))
        return copy_out(&font->logical, sizeof font->logical, bytes, buffer);
    return 0;
}

DWORD GetObjectType(HGDIOBJ handle)
{
    Lock lock{gdi_mutex()};
    Object* object = find_object(handle);
    if (!object)
        return 0;
    // One overload per kind of object, so a kind added to the variant without an overload here
    // fails to compile. The monostate overload is needed for that reason alone: find_object has
    // already turned empty slots away.
    struct Visitor {
        DWORD operator()(std::monostate) const { return 0; }
        DWORD operator()(DcData const& dc) const
        {
            switch (dc.kind) {
            case DcKind::Memory: return OBJ_MEMDC;
            case DcKind::Metafile: return OBJ_METADC;
            case DcKind::Screen: return OBJ_DC;
            }
            return 0;
        }
        DWORD operator()(BitmapData const&) const { return OBJ_BITMAP; }
        DWORD operator()(BrushData const&) const { return OBJ_BRUSH; }
        DWORD operator()(PenData const&) const { return OBJ_PEN; }
        DWORD operator()(FontData const&) const { return OBJ_FONT; }
        DWORD operator()(IconData const&) const { return OBJ_ICON; }
        DWORD operator()(MetaFileData const&) const { return OBJ_METAFILE; }
    };
    return std::visit(Visitor{}, object->data);
}

// ---------------------------------------------------------------------------------
// Bitmaps

namespace {

// Accepts the result of Surface::make directly: a null surface becomes handle 0, so callers need
// no test of their own. The bitmap takes over the surface.
HBITMAP add_bitmap(std::unique_ptr<Surface> surface)
{
    if (!surface)
        return 0;
    BitmapData bitmap;
    bitmap.surface = std::move(surface);
    return add_object(std::move(bitmap));
}

// Bits in the CreateBitmap layout to a surface, or back.
void load_bits(Surface& surface, int bits_per_pixel, BYTE const* bits, std::size_t bytes)
{
    int const stride = row_bytes_16(surface.width, bits_per_pixel);
    for (int y = 0; y < surface.height; ++y) {
        std::size_t const offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        // A row is read whole or not at all. Loading stops at the first row that does not fit in
        // the given bytes, and the rows from there on keep their previous pixels.
        if (offset + static_cast<std::size_t>(stride) > bytes)
            return;
        BYTE const* row = bits + offset;
        std::uint32_t* out = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            if (bits_per_pixel == 1) {
                // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 10 >> 3 =
                // 1, at bit 7 - (10 & 7) = 5.
                bool const white = (row[x >> 3] >> (7 - (x & 7))) & 1;
                std::uint32_t const value = white ? kWhite : kBlack;
                out[x] = surface.mono ? value : value;
            } else {
                int const step = bits_per_pixel / 8;
                // Colour bytes come in the order blue, green, red. At 32 bits the step is 4 and
                // the fourth byte is not read.
                BYTE const* p = row + x * step;
                std::uint32_t const color = RGB(p[2], p[1], p[0]);
                out[x] = surface.mono ? mono_of(color) : color;
            }
        }
    }
}

// The reverse of load_bits, at 1 bit for monochrome surfaces and 24 bits for colour ones. It
// writes whole rows as far as they fit and returns the bytes they take, which is 0 if not even one
// fits.
std::size_t store_bits(Surface const& surface, BYTE* bits, std::size_t bytes)
{
    int const bpp = surface.mono ? 1 : 24;
    int const stride = row_bytes_16(surface.width, bpp);
    std::size_t written = 0;
    for (int y = 0; y < surface.height; ++y) {
        std::size_t const offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (offset + static_cast<std::size_t>(stride) > bytes)
            break;
        BYTE* row = bits + offset;
        // The row is cleared first because the monochrome branch only sets bits for white, and
        // because the padding at the end of a row would otherwise keep old buffer contents.
        std::memset(row, 0, static_cast<std::size_t>(stride));
        std::uint32_t const* in = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            if (surface.mono) {
                if (in[x] == kWhite)
                    row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80 >> (x & 7)));
            } else {
                row[x * 3] = GetBValue(in[x]);
                row[x * 3 + 1] = GetGValue(in[x]);
                row[x * 3 + 2] = GetRValue(in[x]);
            }
        }
        written = offset + static_cast<std::size_t>(stride);
    }
    return written;
}

} // namespace

// The bits carry no length, so the caller must supply row_bytes_16 * height bytes: a 10 by 4
// monochrome bitmap takes 2 * 4 = 8. Without bits the bitmap starts out black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits)
{
    Lock lock{gdi_mutex()};
    if (width < 0 || height < 0)
        return 0;
    unsigned const depth = static_cast<unsigned>(planes) * bits_per_pixel;
    // Decided before the next step replaces a zero side by 1, since a zero size is what asks for
    // the 1 by 1 monochrome bitmap.
    bool const mono = depth <= 1 || width == 0 || height == 0;
    if (width == 0 || height == 0)
        width = height = 1;
    // Other depths, such as 4 or 8, can be created without bits and give a colour surface, but
    // there is no reader for their bits.
    bool const readable = depth <= 1 || depth == 24 || depth == 32;
    if (bits && !readable)
        return 0;
    auto surface = Surface::make(width, height, mono, mono ? kBlack : 0);
    if (!surface)
        return 0;
    if (bits) {
        int const bpp = depth <= 1 ? 1 : static_cast<int>(depth);
        std::size_t const bytes = static_cast<std::size_t>(row_bytes_16(width, bpp)) * static_cast<std::size_t>(height);
        load_bits(*surface, bpp, static_cast<BYTE const*>(bits), bytes);
    }
    return add_bitmap(std::move(surface));
}

HBITMAP CreateCompatibleBitmap(HDC dc_handle, int width, int height)
{
    Lock lock{gdi_mutex()};
    ensure_stock_objects();
    if (width < 0 || height < 0)
        return 0;
    bool mono = false;
    if (dc_handle != 0) {
        DcData* dc = find<DcData>(dc_handle);
        if (!dc)
            return 0;
        // A memory context takes its format from the bitmap selected into it, so one holding a
        // monochrome bitmap yields monochrome bitmaps. Screen and metafile contexts, and a handle
        // of 0, yield colour.
        if (dc->kind == DcKind::Memory) {
            auto* bitmap = find<BitmapData>(dc->state.bitmap);
            mono = bitmap && bitmap->surface->mono;
        }
    }
    if (width == 0 || height == 0)
        return add_bitmap(Surface::make(1, 1, true, kBlack));
    return add_bitmap(Surface::make(width, height, mono, kBlack));
}

LONG GetBitmapBits(HBITMAP handle, LONG bytes, void* bits)
{
    Lock lock{gdi_mutex()};
    auto* bitmap = find<BitmapData>(handle);
    // Zero and negative counts are turned away before the cast to size_t, which would make a
    // negative one enormous.
    if (!bitmap || !bits || bytes <= 0)
        return 0;
    return static_cast<LONG>(store_bits(*bitmap->surface, static_cast<BYTE*>(bits), static_cast<std::size_t>(bytes)));
}

LONG SetBitmapBits(HBITMAP handle, DWORD bytes, const void* bits)
{
    Lock lock{gdi_mutex()};
    auto* bitmap = find<BitmapData>(handle);
    if (!bitmap || !bits)
        return 0;
    Surface& surface = *bitmap->surface;
    int const bpp = surface.mono ? 1 : 24;
    std::size_t const stride = static_cast<std::size_t>(row_bytes_16(surface.width, bpp));
    // Rounds down to whole rows and stops at the bitmap's height. With a stride of 2 and a height
    // of 4, 7 bytes give 3 rows and a return value of 6. The stride cannot be 0, as Surface::make
    // refuses a width below 1.
    std::size_t const whole = std::min<std::size_t>(bytes / stride, static_cast<std::size_t>(surface.height));
    load_bits(surface, bpp, static_cast<BYTE const*>(bits), whole * stride);
    return static_cast<LONG>(whole * stride);
}

// ---------------------------------------------------------------------------------
// Brushes and pens

namespace {

// The six hatch patterns, 8 rows of 8 bits (1 = background).
constexpr std::array<std::array<BYTE, 8>, 6> kHatches{{
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}, // horizontal
    {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}, // vertical
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, // forward diagonal
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F}, // backward diagonal
    {0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7}, // cross
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E}, // diagonal cross
}};

} // namespace

HBRUSH CreateSolidBrush(COLORREF color)
{
    Lock lock{gdi_mutex()};
    BrushData brush;
    brush.logical = {BS_SOLID, color, 0};
    return add_object(std::move(brush));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    Lock lock{gdi_mutex()};
    if (hatch < 0 || hatch >= static_cast<int>(kHatches.size()))
        return 0;
    auto pattern = Surface::make(8, 8, true, kWhite);
    if (!pattern)
        return 0;
    // Expands the bits from the highest down, so the leftmost pixel is bit 7. Zero bits become
    // black, which realise_brush later paints in the brush colour; one bits become white and take
    // the background colour of the context.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern->row(y)[x] =
                ((kHatches[static_cast<std::size_t>(hatch)][static_cast<std::size_t>(y)] >> (7 - x)) & 1) ? kWhite
                                                                                                          : kBlack;
    BrushData brush;
    brush.logical = {BS_HATCHED, color, hatch};
    brush.pattern = std::move(pattern);
    return add_object(std::move(brush));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap_handle)
{
    Lock lock{gdi_mutex()};
    auto* bitmap = find<BitmapData>(bitmap_handle);
    if (!bitmap)
        return 0;
    // The brush keeps its own copy, so the bitmap can be drawn on or deleted afterwards without
    // changing the brush.
    auto pattern = bitmap->surface->copy();
    if (!pattern)
        return 0;
    BrushData brush;
    brush.logical = {BS_PATTERN, 0, 0};
    brush.pattern = std::move(pattern);
    return add_object(std::move(brush));
}

// Takes no lock itself; each function it calls does. A null brush is the shared stock object
// rather than a new one, which DeleteObject leaves alone. Pattern styles are not accepted here and
// give 0.
HBRUSH CreateBrushIndirect(const LOGBRUSH* logical)
{
    if (!logical)
        return 0;
    switch (logical->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(logical->lbColor);
    case BS_HATCHED: return CreateHatchBrush(logical->lbHatch, logical->lbColor);
    case BS_NULL: return GetStockObject(NULL_BRUSH);
    default: return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    Lock lock{gdi_mutex()};
    if (style < PS_SOLID || style > PS_INSIDEFRAME)
        return 0;
    PenData pen;
    // A negative width is stored as 0, so GetObject reports 0 for it.
    pen.logical = {static_cast<UINT>(style), {std::max(width, 0), 0}, color};
    return add_object(std::move(pen));
}

HPEN CreatePenIndirect(const LOGPEN* logical)
{
    if (!logical)
        return 0;
    return CreatePen(static_cast<int>(logical->lopnStyle), logical->lopnWidth.x, logical->lopnColor);
}

namespace platform::gdi::detail {

// Turns a brush handle into a tile of pixels ready for the destination's format. Colours are
// looked up at this moment, so a change of text, background or system colour shows the next time
// the brush is realised. An unknown handle behaves like the null brush.
RealBrush realise_brush(HBRUSH handle, DcData const& dc, bool dest_mono)
{
    RealBrush real;
    COLORREF solid = 0;
    BrushData const* brush = nullptr;
    // Small handles stand for a system colour index plus 1: handle 6 is index 5, the window
    // colour. They cannot clash with real brushes, whose handles start at 32.
    if (handle >= 1 && handle <= kSystemColorCount) {
        solid = GetSysColor(handle - 1);
    } else {
        brush = find<BrushData>(handle);
        if (!brush || brush->logical.lbStyle == BS_NULL) {
            real.null = true;
            // The tile gets one pixel even though nothing is to be painted, so it is not empty for
            // code that reads it.
            real.tile.assign(1, 0);
            return real;
        }
        solid = brush->logical.lbColor;
    }
    if (!brush || !brush->pattern) {
        real.tile.assign(1, dest_mono ? mono_of(solid) : pixel_of(solid));
        return real;
    }
    Surface const& pattern = *brush->pattern;
    real.width = pattern.width;
    real.height = pattern.height;
    real.tile.resize(static_cast<std::size_t>(pattern.width) * static_cast<std::size_t>(pattern.height));
    // Hatches draw their lines in the brush colour over the background colour; monochrome
    // patterns take the text colour for black and the background colour for white.
    COLORREF const black = brush->logical.lbStyle == BS_HATCHED ? solid : dc.state.text_color;
    COLORREF const white = dc.state.bk_color;
    for (int y = 0; y < pattern.height; ++y)
        for (int x = 0; x < pattern.width; ++x) {
            // Only a change of format needs work. Monochrome on colour picks one of the two
            // colours above, colour on monochrome is reduced by mono_of, and equal formats pass
            // unchanged, so the text and background colours play no part there.
            std::uint32_t const value = pattern.at(x, y);
            std::uint32_t out = value;
            if (pattern.mono && !dest_mono)
                out = pixel_of(value == kWhite ? white : black);
            else if (!pattern.mono && dest_mono)
                out = mono_of(value);
            real.tile[static_cast<std::size_t>(y) * static_cast<std::size_t>(pattern.width) +
                static_cast<std::size_t>(x)] = out;
        }
    return real;
}

} // namespace platform::gdi::detail

// ---------------------------------------------------------------------------------
// System colours and device capabilities

namespace {

// The position in the list is the system colour index, so entries must not be reordered. The array
// is shared and writable: SetSysColors changes it for every later reader.
std::array<COLORREF, kSystemColorCount>& system_colors()
{
    static std::array<COLORREF, kSystemColorCount> colors{
        RGB(192, 192, 192), // scroll bar
        RGB(192, 192, 192), // desktop
        RGB(0, 0, 128),     // active caption
        RGB(255, 255, 255), // inactive caption
        RGB(255, 255, 255), // menu
        RGB(255, 255, 255), // window
        RGB(0, 0, 0),       // window frame
        RGB(0, 0, 0),       // menu text
        RGB(0, 0, 0),       // window text
        RGB(255, 255, 255), // caption text
        RGB(192, 192, 192), // active border
        RGB(192, 192, 192), // inactive border
        RGB(255, 255, 255), // application workspace
        RGB(0, 0, 128),     // highlight
        RGB(255, 255, 255), // highlighted text
        RGB(192, 192, 192), // button face
        RGB(128, 128, 128), // button shadow
        RGB(128, 128, 128), // gray text
        RGB(0, 0, 0),       // button text
        RGB(0, 0, 0),       // inactive caption text
        RGB(255, 255, 255), // button highlight
    };
    return colors;
}

} // namespace

DWORD GetSysColor(int index)
{
    Lock lock{gdi_mutex()};
    // An index out of range gives 0, which is also the value of black, so the result cannot tell
    // the two apart.
    if (index < 0 || index >= kSystemColorCount)
        return 0;
    return system_colors()[static_cast<std::size_t>(index)];
}

BOOL SetSysColors(int count, const int* indices, const COLORREF* colors)
{
    Lock lock{gdi_mutex()};
    if (count < 0 || (count > 0 && (!indices || !colors)))
        return FALSE;
    // Indices out of range are skipped without failing the call, and a repeated index keeps its
    // last colour. The mask drops the top byte, leaving the three colour components.
    for (int i = 0; i < count; ++i)
        if (indices[i] >= 0 && indices[i] < kSystemColorCount)
            system_colors()[static_cast<std::size_t>(indices[i])] = colors[i] & 0xFFFFFF;
    return TRUE;
}

int GetDeviceCaps(HDC dc_handle, int index)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(dc_handle);
    if (!dc)
        return 0;
    // Sizes come from the screen surface whatever the kind of context; a metafile context differs
    // in TECHNOLOGY alone.
    SIZE const screen{screen_surface().width, screen_surface().height};
    switch (index) {
    case TECHNOLOGY: return dc->kind == DcKind::Metafile ? DT_METAFILE : DT_RASDISPLAY;
    // Millimetres from pixels at 96 per inch: 25.4 / 96 is written as 254 / 960 to stay in
    // integers. A width of 640 gives 169.
    case HORZSIZE: return screen.cx * 254 / 960;
    case VERTSIZE: return screen.cy * 254 / 960;
    case HORZRES: return screen.cx;
    case VERTRES: return screen.cy;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    // The diagonal of the two aspect values above: the square root of 36 * 36 + 36 * 36 is about
    // 50.9, rounded to 51.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return 96;
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    default: return 0;
    }
}

namespace platform::gdi::test {

// Stock objects are included once they have been created, so a leak check should compare two
// readings taken after that point.
std::size_t LiveObjectCount()
{
    Lock lock{gdi_mutex()};
    return live_object_count();
}

} // namespace platform::gdi::test
