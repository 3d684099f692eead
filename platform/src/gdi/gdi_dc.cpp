// Device contexts: creation, state, mapping, clipping, object selection.

#include "gdi_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform::gdi::detail {

// The surface is built on the first call and lives until the program ends. SetScreenSize moves new
// contents into this same object, so a reference stays valid across a resize, but width, height
// and pixels read earlier do not.
Surface& screen_surface()
{
    static std::unique_ptr<Surface> screen =
        Surface::make(kDefaultScreenWidth, kDefaultScreenHeight, false, pixel_of(RGB(192, 192, 192)));
    return *screen;
}

namespace {

// Only a memory context starts with a bitmap; the other kinds hold 0 there. Fields not set here
// keep the defaults of DcState. The stock objects must already exist, which is why make_dc calls
// ensure_stock_objects first.
DcState initial_state(DcKind kind)
{
    DcState state;
    state.brush = stock_object(WHITE_BRUSH);
    state.pen = stock_object(BLACK_PEN);
    state.font = stock_object(SYSTEM_FONT);
    state.bitmap = kind == DcKind::Memory ? default_bitmap() : 0;
    return state;
}

// Computes value * numerator / denominator in 64 bits, so the product of two int-sized factors
// cannot overflow. A zero denominator returns the value unscaled instead of dividing by zero.
std::int64_t scale(std::int64_t value, std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0)
        return value;
    std::int64_t const product = value * numerator;
    // Round half away from zero, like MulDiv.
    std::int64_t const half = std::abs(denominator) / 2;
    // Integer division truncates toward zero, so half the denominator is first added in the
    // direction of the product's sign. For 7 * 1 / 2 this gives (7 + 1) / 2 = 4, and for -7 * 1 /
    // 2 it gives (-7 - 1) / 2 = -4.
    if ((product < 0) != (denominator < 0))
        return (product - (denominator < 0 ? -half : half)) / denominator;
    return (product + (denominator < 0 ? -half : half)) / denominator;
}

// Limits coordinates to plus or minus 268435456, far inside the int range, so adding or
// subtracting a few of them later does not overflow.
int clamp_int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, -(1 << 28), 1 << 28)); }

} // namespace

// Returns a borrowed pointer, or null for a metafile context and for a memory context whose bitmap
// handle no longer resolves. Callers have to handle null.
Surface* target_surface(DcData& dc)
{
    switch (dc.kind) {
    case DcKind::Screen: return &screen_surface();
    case DcKind::Memory: {
        auto* bitmap = find<BitmapData>(dc.state.bitmap);
        return bitmap ? bitmap->surface.get() : nullptr;
    }
    case DcKind::Metafile: return nullptr;
    }
    return nullptr;
}

// Produces the drawable area in surface pixels: the visible rectangles, or the whole surface, each
// cut to the surface bounds and to the clip. Empty results are dropped, so an empty vector means
// nothing can be drawn. Overlapping rectangles are not merged.
std::vector<Rect> clip_rects(DcData& dc)
{
    std::vector<Rect> rects;
    Surface* surface = target_surface(dc);
    if (!surface)
        return rects;
    Rect const bounds{0, 0, surface->width, surface->height};
    auto add = [&](Rect rect) {
        rect = rect.intersect(bounds);
        // No clip value means unrestricted, while a clip that holds an empty rectangle removes
        // everything.
        if (dc.state.clip)
            rect = rect.intersect(*dc.state.clip);
        if (!rect.empty())
            rects.push_back(rect);
    };
    // An empty visible list stands for the whole screen. A context that must draw nothing
    // therefore carries one empty rectangle instead, which add then discards.
    if (dc.kind == DcKind::Screen && !dc.visible.empty()) {
        for (Rect const& rect : dc.visible)
            add(rect);
    } else {
        add(bounds);
    }
    return rects;
}

// Maps logical to surface coordinates: subtract the window origin, scale by viewport over window
// extent, then add the viewport origin and the context's own origin. With window origin 10, window
// extent 100, viewport extent 200 and viewport origin 5, x = 60 gives 5 + 50 * 200 / 100 = 105,
// plus origin.x.
POINT to_device(DcData const& dc, int x, int y)
{
    DcState const& s = dc.state;
    // Widening x before the subtraction keeps extreme int arguments from overflowing.
    std::int64_t const dx =
        s.viewport_org.x + scale(std::int64_t{x} - s.window_org.x, s.viewport_ext.cx, s.window_ext.cx);
    std::int64_t const dy =
        s.viewport_org.y + scale(std::int64_t{y} - s.window_org.y, s.viewport_ext.cy, s.window_ext.cy);
    return {clamp_int(dx + dc.origin.x), clamp_int(dy + dc.origin.y)};
}

// Reverses to_device by undoing the offsets first and swapping the extents in the scale. Rounding
// makes the round trip inexact: with window extent 2, viewport extent 1 and zero origins, logical
// 1 maps to device 1, which maps back to logical 2.
POINT to_logical(DcData const& dc, int x, int y)
{
    DcState const& s = dc.state;
    std::int64_t const lx =
        s.window_org.x + scale(std::int64_t{x} - dc.origin.x - s.viewport_org.x, s.window_ext.cx, s.viewport_ext.cx);
    std::int64_t const ly =
        s.window_org.y + scale(std::int64_t{y} - dc.origin.y - s.viewport_org.y, s.window_ext.cy, s.viewport_ext.cy);
    return {clamp_int(lx), clamp_int(ly)};
}

// Extents of opposite sign flip an axis, and callers may pass corners in either order, so the
// mapped corners are sorted to keep left <= right and top <= bottom.
Rect to_device_rect(DcData const& dc, int left, int top, int right, int bottom)
{
    POINT const a = to_device(dc, left, top);
    POINT const b = to_device(dc, right, bottom);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The brush origin is in device units relative to the context, so it is offset but not scaled by
// the mapping.
POINT brush_origin(DcData const& dc)
{
    return {dc.origin.x + dc.state.brush_org.x, dc.origin.y + dc.state.brush_org.y};
}

// The colour form depends on the current target, so the result is only good while the same bitmap
// stays selected. Without a surface, as in a metafile context, the full colour form is used.
std::uint32_t device_color(DcData& dc, COLORREF color)
{
    Surface* surface = target_surface(dc);
    if (surface && surface->mono)
        return mono_of(color);
    return pixel_of(color);
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

// ---------------------------------------------------------------------------------
// Creation

namespace {

// Callers hold the GDI mutex. The stock objects are set up before initial_state asks for them.
HDC make_dc(DcKind kind)
{
    ensure_stock_objects();
    DcData dc;
    dc.kind = kind;
    dc.state = initial_state(kind);
    return add_object(std::move(dc));
}

// Clears the holder mark only if this context is the holder, so a bitmap held by another context
// is left alone. The default bitmap is shared between contexts and is not tracked.
void release_bitmap(DcState const& state, HDC owner)
{
    if (auto* bitmap = find<BitmapData>(state.bitmap))
        if (bitmap->selected_in == owner && state.bitmap != default_bitmap())
            bitmap->selected_in = 0;
}

} // namespace

// The argument is only checked for validity, and 0 is accepted; no state is taken from it. The new
// context draws on the default bitmap until SelectObject puts in another.
HDC CreateCompatibleDC(HDC dc)
{
    Lock lock{gdi_mutex()};
    if (dc != 0 && !find<DcData>(dc))
        return 0;
    return make_dc(DcKind::Memory);
}

// Accepts only the driver name DISPLAY, in any letter case, and ignores the other arguments.
HDC CreateDC(const char* driver, const char*, const char*, const void*)
{
    Lock lock{gdi_mutex()};
    if (!driver)
        return 0;
    std::string name{driver};
    // The lambda takes unsigned char because toupper has undefined behaviour for negative char
    // values.
    std::transform(
        name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name != "DISPLAY")
        return 0;
    return make_dc(DcKind::Screen);
}

BOOL DeleteDC(HDC handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return FALSE;
    // Bitmaps in saved states are still marked as held by this context, so they are released along
    // with the current one. This must precede remove_object, since dc points at the object being
    // removed.
    release_bitmap(dc->state, handle);
    for (auto const& state : dc->saved)
        release_bitmap(state, handle);
    remove_object(handle);
    return TRUE;
}

namespace platform::gdi {

HDC CreateScreenDC(POINT origin, std::span<const RECT> visible)
{
    Lock lock{gdi_mutex()};
    HDC handle = make_dc(DcKind::Screen);
    // SetScreenDCGeometry takes the same mutex again on this thread, so the lock has to be
    // recursive.
    if (handle)
        SetScreenDCGeometry(handle, origin, visible);
    return handle;
}

// The origin shifts the context's coordinates, but the visible rectangles are in surface pixels
// and are not moved by it. An empty span makes the whole screen visible.
BOOL SetScreenDCGeometry(HDC handle, POINT origin, std::span<const RECT> visible)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || dc->kind != DcKind::Screen)
        return FALSE;
    dc->origin = origin;
    dc->visible.clear();
    for (RECT const& r : visible) {
        Rect rect{r.left, r.top, r.right, r.bottom};
        if (!rect.empty())
            dc->visible.push_back(rect);
    }
    // Rectangles were given but none is drawable: the context draws nothing.
    if (!visible.empty() && dc->visible.empty())
        dc->visible.push_back(Rect{0, 0, 0, 0});
    return TRUE;
}

// Returns the drawing state to its defaults and drops all saved levels. Origin, visible rectangles
// and recorder are left as they are, and a memory context keeps its current bitmap.
BOOL ResetDC(HDC handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return FALSE;
    HBITMAP const bitmap = dc->state.bitmap;
    // The current bitmap stays selected, so a saved state that names it must not clear its holder
    // mark.
    for (auto const& state : dc->saved)
        if (state.bitmap != bitmap)
            release_bitmap(state, handle);
    dc->saved.clear();
    dc->state = initial_state(dc->kind);
    if (dc->kind == DcKind::Memory)
        dc->state.bitmap = bitmap;
    return TRUE;
}

BOOL SetScreenSize(int width, int height)
{
    Lock lock{gdi_mutex()};
    // The new surface is made before the old one is touched, so a failure leaves the screen
    // unchanged. On success the earlier contents are replaced by the background colour.
    auto surface = Surface::make(width, height, false, pixel_of(GetSysColor(COLOR_BACKGROUND)));
    if (!surface)
        return FALSE;
    Surface& screen = screen_surface();
    screen = std::move(*surface);
    return TRUE;
}

SIZE GetScreenSize()
{
    Lock lock{gdi_mutex()};
    return {screen_surface().width, screen_surface().height};
}

} // namespace platform::gdi

// ---------------------------------------------------------------------------------
// State

int SaveDC(HDC handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return 0;
    if (dc->recorder)
        dc->recorder->record(META_SAVEDC, {});
    // Only DcState is copied; origin and visible rectangles are outside it and are not saved. The
    // return value is the new depth, counted from 1, which RestoreDC accepts as a level.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return FALSE;
    int const levels = static_cast<int>(dc->saved.size());
    // A positive argument names a level, a negative one counts back from the newest. With 3
    // levels, -1 gives 3 + 1 - 1 = 3 and -3 gives 1, while -4 gives 0 and is refused, as is an
    // argument of 0.
    int const level = saved < 0 ? levels + 1 + saved : saved;
    if (level < 1 || level > levels)
        return FALSE;
    // The argument is recorded as passed, not as the computed level, so a relative restore stays
    // relative; -1 becomes the word 0xFFFF.
    if (dc->recorder)
        dc->recorder->record(META_RESTOREDC, {static_cast<WORD>(saved)});
    HBITMAP const old_bitmap = dc->state.bitmap;
    dc->state = dc->saved[static_cast<std::size_t>(level - 1)];
    // Removes the restored level along with those above it, so a level can be restored only once.
    dc->saved.resize(static_cast<std::size_t>(level - 1));
    if (old_bitmap != dc->state.bitmap) {
        // The bitmap being replaced keeps its holder mark if a remaining level still names it. The
        // search runs after the resize so that removed levels do not count.
        bool still_held = false;
        for (auto const& state : dc->saved)
            still_held = still_held || state.bitmap == old_bitmap;
        DcState old;
        old.bitmap = old_bitmap;
        if (!still_held)
            release_bitmap(old, handle);
        if (auto* bitmap = find<BitmapData>(dc->state.bitmap))
            if (dc->state.bitmap != default_bitmap())
                bitmap->selected_in = handle;
    }
    return TRUE;
}

namespace {

// Shared body of the simple setters: swaps one DcState field and returns the old value, or failure
// for a bad handle. State changes even while recording, so the getters also work on a recording
// context.
template <typename T, typename Member> T set_value(HDC handle, Member member, T value, WORD record, T failure)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return failure;
    T const old = dc->state.*member;
    dc->state.*member = value;
    if (dc->recorder) {
        // Four-byte unsigned values are recorded as two words, low word first: 0x00C08040 becomes
        // 0x8040, 0x00C0. Other types are cut to a single word.
        if constexpr (sizeof(T) == 4 && std::is_unsigned_v<T>)
            dc->recorder->record(record, {static_cast<WORD>(value & 0xFFFF), static_cast<WORD>(value >> 16)});
        else
            dc->recorder->record(record, {static_cast<WORD>(value)});
    }
    return old;
}

template <typename T, typename Member> T get_value(HDC handle, Member member, T failure)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    return dc ? dc->state.*member : failure;
}

} // namespace

// CLR_INVALID signals a bad handle because 0 is a real colour, black.
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return set_value<COLORREF>(dc, &DcState::bk_color, color, META_SETBKCOLOR, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) { return get_value<COLORREF>(dc, &DcState::bk_color, CLR_INVALID); }
COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return set_value<COLORREF>(dc, &DcState::text_color, color, META_SETTEXTCOLOR, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) { return get_value<COLORREF>(dc, &DcState::text_color, CLR_INVALID); }

// An unknown mode is refused before set_value runs, so neither the state nor the recording
// changes.
int SetBkMode(HDC dc, int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return set_value<int>(dc, &DcState::bk_mode, mode, META_SETBKMODE, 0);
}
int GetBkMode(HDC dc) { return get_value<int>(dc, &DcState::bk_mode, 0); }

int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > 4)
        return 0;
    return set_value<int>(dc, &DcState::stretch_mode, mode, META_SETSTRETCHBLTMODE, 0);
}
int GetStretchBltMode(HDC dc) { return get_value<int>(dc, &DcState::stretch_mode, 0); }

int SetROP2(HDC dc, int mode)
{
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return set_value<int>(dc, &DcState::rop2, mode, META_SETROP2, 0);
}
int GetROP2(HDC dc) { return get_value<int>(dc, &DcState::rop2, 0); }

// The flags are not validated. A return of 0 can mean a bad handle or that the old alignment was
// 0.
UINT SetTextAlign(HDC dc, UINT align) { return set_value<UINT>(dc, &DcState::text_align, align, META_SETTEXTALIGN, 0); }
UINT GetTextAlign(HDC dc) { return get_value<UINT>(dc, &DcState::text_align, 0); }

// ---------------------------------------------------------------------------------
// Mapping

namespace {

// Puts x in the low word and y in the high word, each cut to 16 bits: (-1, 2) becomes 0x0002FFFF.
// Larger coordinates lose their upper bits in the returned value, though the stored state keeps
// them.
DWORD pack(POINT p) { return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))); }
DWORD pack(SIZE s) { return static_cast<DWORD>(MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy))); }

// Isotropic mapping keeps logical units square by shrinking the larger viewport extent.
void fix_isotropic(DcState& s)
{
    if (s.map_mode != MM_ISOTROPIC || s.window_ext.cx == 0 || s.window_ext.cy == 0)
        return;
    // Cross-multiplying compares the two viewport to window ratios without division. For window
    // 100 x 100 and viewport 200 x 50, sx is 20000 and sy is 5000, so the width is cut to 50 * 100
    // / 100 = 50.
    std::int64_t const sx = std::abs(std::int64_t{s.viewport_ext.cx}) * std::abs(std::int64_t{s.window_ext.cy});
    std::int64_t const sy = std::abs(std::int64_t{s.viewport_ext.cy}) * std::abs(std::int64_t{s.window_ext.cx});
    if (sx > sy) {
        // The size is computed from absolute values, and the sign is put back so a flipped axis
        // stays flipped.
        int const sign = s.viewport_ext.cx < 0 ? -1 : 1;
        s.viewport_ext.cx = sign *
            static_cast<int>(scale(std::abs(s.viewport_ext.cy), std::abs(s.window_ext.cx), std::abs(s.window_ext.cy)));
    } else if (sy > sx) {
        int const sign = s.viewport_ext.cy < 0 ? -1 : 1;
        s.viewport_ext.cy = sign *
            static_cast<int>(scale(std::abs(s.viewport_ext.cx), std::abs(s.window_ext.cy), std::abs(s.window_ext.cx)));
    }
}

// Returns the old point packed, or 0 for a bad handle. A record number of 0 means the change is
// not recorded.
DWORD set_point(HDC handle, POINT DcState::*member, int x, int y, WORD record)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return 0;
    DWORD const old = pack(dc->state.*member);
    dc->state.*member = {x, y};
    // Windows metafile records hold parameters in reverse call order, hence y before x.
    if (dc->recorder && record != 0)
        dc->recorder->record(record, {static_cast<WORD>(y), static_cast<WORD>(x)});
    return old;
}

// Zero extents are refused because extents serve as divisors in both mapping directions.
DWORD set_extent(HDC handle, SIZE DcState::*member, int x, int y, WORD record)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || x == 0 || y == 0)
        return 0;
    DWORD const old = pack(dc->state.*member);
    if (dc->recorder)
        dc->recorder->record(record, {static_cast<WORD>(y), static_cast<WORD>(x)});
    // MM_TEXT keeps its 1:1 extents, so the call is recorded and returns the old value but stores
    // nothing.
    if (dc->state.map_mode == MM_TEXT)
        return old;
    dc->state.*member = {x, y};
    // In isotropic mode the stored viewport may end up smaller than requested. It is only ever
    // shrunk, not grown back, so the window extent should be set before the viewport extent.
    fix_isotropic(dc->state);
    return old;
}

} // namespace

int SetMapMode(HDC handle, int mode)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC))
        return 0;
    int const old = dc->state.map_mode;
    dc->state.map_mode = mode;
    // Entering MM_TEXT restores 1:1 scaling but leaves both origins alone. Entering isotropic mode
    // instead adjusts the existing extents at once, through the call below.
    if (mode == MM_TEXT) {
        dc->state.window_ext = {1, 1};
        dc->state.viewport_ext = {1, 1};
    }
    fix_isotropic(dc->state);
    if (dc->recorder)
        dc->recorder->record(META_SETMAPMODE, {static_cast<WORD>(mode)});
    return old;
}

int GetMapMode(HDC dc) { return get_value<int>(dc, &DcState::map_mode, 0); }

DWORD SetWindowOrg(HDC dc, int x, int y) { return set_point(dc, &DcState::window_org, x, y, META_SETWINDOWORG); }
DWORD SetViewportOrg(HDC dc, int x, int y) { return set_point(dc, &DcState::viewport_org, x, y, META_SETVIEWPORTORG); }
DWORD SetWindowExt(HDC dc, int x, int y) { return set_extent(dc, &DcState::window_ext, x, y, META_SETWINDOWEXT); }
DWORD SetViewportExt(HDC dc, int x, int y) { return set_extent(dc, &DcState::viewport_ext, x, y, META_SETVIEWPORTEXT); }

DWORD GetWindowOrg(HDC dc) { return pack(get_value<POINT>(dc, &DcState::window_org, POINT{})); }
DWORD GetWindowExt(HDC dc) { return pack(get_value<SIZE>(dc, &DcState::window_ext, SIZE{})); }
DWORD GetViewportOrg(HDC dc) { return pack(get_value<POINT>(dc, &DcState::viewport_org, POINT{})); }
DWORD GetViewportExt(HDC dc) { return pack(get_value<SIZE>(dc, &DcState::viewport_ext, SIZE{})); }

BOOL LPtoDP(HDC handle, POINT* points, int count)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || (!points && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // to_device includes the context's origin on the surface, but callers expect device points
        // relative to the context, so it is taken off again. DPtoLP adds it back for the same
        // reason.
        POINT p = to_device(*dc, points[i].x, points[i].y);
        points[i] = {p.x - dc->origin.x, p.y - dc->origin.y};
    }
    return TRUE;
}

BOOL DPtoLP(HDC handle, POINT* points, int count)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || (!points && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i)
        points[i] = to_logical(*dc, points[i].x + dc->origin.x, points[i].y + dc->origin.y);
    return TRUE;
}

// Passes record number 0, so the brush origin does not appear in a recording.
DWORD SetBrushOrg(HDC handle, int x, int y) { return set_point(handle, &DcState::brush_org, x, y, 0); }

// ---------------------------------------------------------------------------------
// Clipping

namespace {

// Classifies by the number of remaining rectangles, so two that adjoin still count as complex.
int region_kind(DcData& dc)
{
    auto rects = clip_rects(dc);
    if (rects.empty())
        return NULLREGION;
    return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc)
        return ERROR;
    // While recording, the call is only written down: the context's own clip stays unchanged and
    // the result is always SIMPLEREGION.
    if (dc->recorder) {
        dc->recorder->record(META_INTERSECTCLIPRECT,
            {static_cast<WORD>(bottom), static_cast<WORD>(right), static_cast<WORD>(top), static_cast<WORD>(left)});
        return SIMPLEREGION;
    }
    Rect const rect = to_device_rect(*dc, left, top, right, bottom);
    // An empty result is still stored as a clip, which blocks all drawing; leaving the clip unset
    // would allow it everywhere.
    Rect clipped = rect.empty() ? Rect{} : rect;
    if (dc->state.clip)
        clipped = clipped.intersect(*dc->state.clip);
    // The clip is kept in surface pixels, so later mapping changes do not move it. This call can
    // only narrow it; RestoreDC or ResetDC can widen it again.
    dc->state.clip = clipped;
    return region_kind(*dc);
}

int GetClipBox(HDC handle, RECT* out)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !out)
        return ERROR;
    // A context without a surface yields no rectangles, so it reports an empty box and NULLREGION.
    auto rects = clip_rects(*dc);
    if (rects.empty()) {
        *out = {};
        return NULLREGION;
    }
    Rect box = rects.front();
    for (Rect const& r : rects) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    // The box is returned in logical units, and the corners are sorted again because a flipped
    // axis swaps them.
    POINT const a = to_logical(*dc, box.left, box.top);
    POINT const b = to_logical(*dc, box.right, box.bottom);
    *out = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL RectVisible(HDC handle, const RECT* rect)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !rect)
        return FALSE;
    Rect const device = to_device_rect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    // One overlapping rectangle is enough, so TRUE can also mean partly visible.
    for (Rect const& r : clip_rects(*dc))
        if (!r.intersect(device).empty())
            return TRUE;
    return FALSE;
}

BOOL PtVisible(HDC handle, int x, int y)
{
    // Tests a square one logical unit wide; RectVisible does the locking and handle check.
    RECT const rect{x, y, x + 1, y + 1};
    return RectVisible(handle, &rect);
}

// ---------------------------------------------------------------------------------
// Selection

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object_handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    Object* object = find_object(object_handle);
    if (!dc || !object)
        return 0;
    if (std::holds_alternative<BitmapData>(object->data)) {
        // Bitmaps can be selected only into memory contexts, since the other kinds do not draw on
        // a selected bitmap.
        if (dc->kind != DcKind::Memory)
            return 0;
        auto& bitmap = std::get<BitmapData>(object->data);
        bool const is_default = object_handle == default_bitmap();
        // A bitmap belongs to one context at a time. The default bitmap is exempt, so many
        // contexts can share it.
        if (!is_default && bitmap.selected_in != 0 && bitmap.selected_in != handle)
            return 0;
        HBITMAP const old = dc->state.bitmap;
        // Selecting the current bitmap again changes nothing, so its holder mark is not cleared
        // and set anew.
        if (old == object_handle)
            return old;
        // A bitmap saved by SaveDC stays held by this context.
        bool still_held = false;
        for (auto const& state : dc->saved)
            still_held = still_held || state.bitmap == old;
        if (!still_held) {
            DcState previous;
            previous.bitmap = old;
            release_bitmap(previous, handle);
        }
        if (!is_default)
            bitmap.selected_in = handle;
        dc->state.bitmap = object_handle;
        return old;
    }
    // The type of the object picks the slot it replaces. Any other kind leaves the slot null and
    // is refused before anything is recorded.
    HGDIOBJ* slot = nullptr;
    if (std::holds_alternative<BrushData>(object->data))
        slot = &dc->state.brush;
    else if (std::holds_alternative<PenData>(object->data))
        slot = &dc->state.pen;
    else if (std::holds_alternative<FontData>(object->data))
        slot = &dc->state.font;
    if (!slot)
        return 0;
    if (dc->recorder)
        dc->recorder->select(object_handle);
    // The old handle is returned so the caller can select it back. Unlike bitmaps, brushes, pens
    // and fonts get no holder mark here, so several contexts can use one at once.
    HGDIOBJ const old = *slot;
    *slot = object_handle;
    return old;
}
