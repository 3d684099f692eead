// Fonts and text: faces found through fontconfig, rendered by FreeType without
// anti-aliasing (both through the font engine, font_engine.h), and the text functions
// over them.

#include "font_engine.h"
#include "gdi_internal.h"
#include "host/beside.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace platform::gdi::detail {

// Turns logical font descriptions into sized faces and draws eight-bit text with them as one-bit
// glyphs. A font handle holds only its LOGFONT until dc_font or FontFile needs the real font;
// realise_font then picks a family, finds a file, settles the pixel size and fills in the metrics,
// sharing results through a cache. The text functions take gdi_mutex, measure with text_width,
// place the cell with text_origin or to_device, and draw through draw_text_run. A context with a
// recorder gets records instead of pixels, except in GrayString, which refuses it.
FontEngine const* Fonts()
{
    // The static is set once, so a failed load is remembered as null too: the message appears once
    // and later calls do not try again. Callers must allow for null unless they already hold a
    // face.
    static FontEngine const* const engine = [] {
        std::string why;
        auto const* loaded = static_cast<FontEngine const*>(
            platform::host::LoadBesidePlatform(kFontEngineFile, kFontEngineEntry, "the font engine", &why));
        if (!loaded)
            std::fprintf(stderr, "velmora: no text can be drawn in its faces: %s\n", why.c_str());
        return loaded;
    }();
    return engine;
}

// One face at one pixel size, with its metrics and a slot for each of the 256 byte values. It owns
// the face handle and closes it on destruction, so it cannot be copied: two copies would close the
// same handle twice. A null face means the placeholder metrics set in realise_font are in use.
struct RealFont {
    FaceHandle face = nullptr;
    std::string file;
    int ppem = 0;
    bool underline = false;
    bool strike_out = false;
    TEXTMETRIC metrics{};
    std::array<Glyph, 256> glyphs{};

    RealFont() = default;
    RealFont(RealFont const&) = delete;
    RealFont& operator=(RealFont const&) = delete;
    ~RealFont()
    {
        if (face)
            Fonts()->close_face(face);
    }
};

namespace {

// The eight-bit text is in the Western code page; 0x80-0x9F hold its extra characters.
constexpr std::array<std::uint16_t, 32> kWestern80{
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// Only 0x80 to 0x9F differ from Unicode in this code page, so 0x80 becomes 0x20AC through the
// table while 0xE9 passes through as it is.
unsigned long code_point(unsigned char ch)
{
    if (ch >= 0x80 && ch < 0xA0)
        return kWestern80[ch - 0x80];
    return ch;
}

enum class Family { Sans, Serif, Mono };

// Reduces a font request to one of three families by looking for words in the lower-cased face
// name. The copy stops at LF_FACESIZE, so a name that fills the array without a terminator is not
// read past its end.
Family family_of(LOGFONT const& logical)
{
    std::string face;
    for (char const* p = logical.lfFaceName; p < logical.lfFaceName + LF_FACESIZE && *p; ++p)
        face.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    auto has = [&face](char const* word) { return face.find(word) != std::string::npos; };
    if (has("courier") || has("mono") || has("fixed") || has("terminal") || has("fixedsys"))
        return Family::Mono;
    // The test for "sans" has to come first, because "MS Sans Serif" also contains "serif" and
    // would otherwise be given a serif face.
    if (!has("sans") && (has("roman") || has("times") || has("tms") || has("serif") || has("georgia")))
        return Family::Serif;
    // Pitch and family bits count only when no name was given; an unrecognised name ends up as
    // Sans whatever those bits say. The low two bits hold the pitch and the high four the family,
    // hence the two masks.
    if (face.empty()) {
        if ((logical.lfPitchAndFamily & 0x03) == FIXED_PITCH || (logical.lfPitchAndFamily & 0xF0) == FF_MODERN)
            return Family::Mono;
        if ((logical.lfPitchAndFamily & 0xF0) == FF_ROMAN)
            return Family::Serif;
    }
    return Family::Sans;
}

// The file of the face for a family and weight, through fontconfig with a fixed pattern.
std::pair<std::string, int> find_face(Family family, bool bold, bool italic)
{
    // Neither this map nor the cache in realise_font has a lock of its own; the public functions
    // below take gdi_mutex before reaching them. Misses are stored as well, as an empty file name,
    // so a failed match is not repeated.
    static std::map<std::tuple<Family, bool, bool>, std::pair<std::string, int>> found;
    auto key = std::make_tuple(family, bold, italic);
    if (auto it = found.find(key); it != found.end())
        return it->second;
    std::pair<std::string, int> result{"", 0};
    char const* name = family == Family::Serif ? "DejaVu Serif"
        : family == Family::Mono               ? "DejaVu Sans Mono"
                                               : "DejaVu Sans";
    if (FontEngine const* fonts = Fonts())
        fonts->match_face(name, bold, italic, &result.first, &result.second);
    found[key] = result;
    return result;
}

// The hinted advance of every character is known from the start (the metrics need them);
// the bitmap is rendered when the character is first drawn.
void load_advance(RealFont& font, unsigned char ch)
{
    long advance = 0;
    if (!Fonts()->advance(font.face, code_point(ch), &advance))
        return;
    // Advances come in 64ths of a pixel and are rounded to the nearest whole one: 480 is 7.5
    // pixels, and (480 + 32) >> 6 gives 8.
    font.glyphs[ch].advance = static_cast<int>((advance + 32) >> 6);
}

void render_glyph(RealFont& font, unsigned char ch)
{
    Glyph& glyph = font.glyphs[ch];
    // Set before the attempt, so a character that cannot be rendered is not tried again at each
    // drawing.
    glyph.rendered = true;
    if (!font.face)
        return;
    Fonts()->render(font.face, code_point(ch), &glyph);
}

} // namespace

// Builds the font in three steps: find the file, settle the pixel size on an open face, then look
// in the cache. The size has to be known before the lookup because the key uses it rather than
// lfHeight, so different requests that come to the same size share one font.
std::shared_ptr<RealFont> realise_font(LOGFONT const& logical)
{
    bool const bold = logical.lfWeight >= FW_SEMIBOLD;
    bool const italic = logical.lfItalic != 0;
    Family const family = family_of(logical);
    auto const [file, index] = find_face(family, bold, italic);

    auto font = std::make_shared<RealFont>();
    font->file = file;
    font->underline = logical.lfUnderline != 0;
    font->strike_out = logical.lfStrikeOut != 0;
    // A non-empty file name can only have come from the font engine through find_face, so Fonts()
    // is not null here. If opening fails, the face stays null and the placeholder metrics apply.
    if (!file.empty())
        font->face = Fonts()->open_face(file.c_str(), index);

    // The size kept for a height of zero, and also when there is no face.
    int ppem = 13;
    if (font->face) {
        FontEngine const& fonts = *Fonts();
        FaceHandle const face = font->face;
        FaceDesign const design = fonts.design(face);
        int const cell_units = design.ascender - design.descender;
        // A negative height gives the em size directly, so -16 means 16 pixels per em. The limit
        // is tested before negating, because the lowest int has no positive counterpart.
        if (logical.lfHeight < 0)
            ppem = logical.lfHeight < -255 ? 255 : -logical.lfHeight;
        else if (logical.lfHeight > 0 && cell_units > 0)
            ppem = static_cast<int>(static_cast<std::int64_t>(logical.lfHeight) * design.units_per_em / cell_units);
        ppem = std::clamp(ppem, 1, 255);
        fonts.set_pixel_size(face, static_cast<unsigned>(ppem));
        // A cell height asks for the largest size whose cell is not taller.
        auto cell = [&fonts, face] {
            long ascender = 0, descender = 0;
            fonts.size_metrics(face, &ascender, &descender);
            return static_cast<int>(((ascender + 63) >> 6) + ((-descender + 63) >> 6));
        };
        // The guess ignores the rounding of ascent and descent to whole pixels, so the real cell
        // is measured and the size moved up, then down, until it fits.
        if (logical.lfHeight > 0) {
            while (ppem < 255 && cell() < logical.lfHeight) {
                fonts.set_pixel_size(face, static_cast<unsigned>(ppem + 1));
                if (cell() > logical.lfHeight)
                    break;
                ++ppem;
            }
            // The last probe above may have left the face one size too large. It must be put back
            // to ppem, since the measuring below and the later advances and bitmaps use whatever
            // size the face has.
            fonts.set_pixel_size(face, static_cast<unsigned>(ppem));
            while (ppem > 1 && cell() > logical.lfHeight) {
                --ppem;
                fonts.set_pixel_size(face, static_cast<unsigned>(ppem));
            }
        }
    }
    // Fonts are shared by face and pixel size; the cache is bounded, since a picture from
    // outside may ask for any number of sizes.
    static std::map<std::tuple<std::string, int, int, bool, bool>, std::shared_ptr<RealFont>> cache;
    auto const key = std::make_tuple(file, index, ppem, logical.lfUnderline != 0, logical.lfStrikeOut != 0);
    // On a hit the font just built is dropped, and its destructor closes the face opened above.
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    // Clearing drops only the cache's own references; fonts still held elsewhere through a
    // shared_ptr live on and keep working.
    if (cache.size() >= 64)
        cache.clear();
    if (font->face) {
        for (int ch = 0; ch < 256; ++ch)
            load_advance(*font, static_cast<unsigned char>(ch));
        long ascender = 0, descender = 0;
        Fonts()->size_metrics(font->face, &ascender, &descender);
        TEXTMETRIC& tm = font->metrics;
        // Both parts are rounded up to whole pixels, so the cell is not smaller than the face
        // reports: 770 / 64 is 12.03 and becomes 13. The descender is negative below the baseline
        // and is negated to give a positive descent. The sizing loop rounds in the same way, so
        // its cell height equals tmHeight.
        tm.tmAscent = static_cast<int>((ascender + 63) >> 6);
        tm.tmDescent = static_cast<int>((-descender + 63) >> 6);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
        tm.tmInternalLeading = std::max(0, tm.tmHeight - ppem);
        tm.tmExternalLeading = 0;
        tm.tmAveCharWidth = font->glyphs['x'].advance;
        int widest = 0;
        for (int ch = 32; ch < 256; ++ch)
            widest = std::max(widest, font->glyphs[static_cast<std::size_t>(ch)].advance);
        tm.tmMaxCharWidth = widest;
    } else {
        // No font file at all: a plain cell so that layout still works.
        TEXTMETRIC& tm = font->metrics;
        tm.tmAscent = 10;
        tm.tmDescent = 3;
        tm.tmHeight = 13;
        tm.tmAveCharWidth = 7;
        tm.tmMaxCharWidth = 7;
        // Marking the glyphs as rendered keeps font_glyph from asking for bitmaps when there is no
        // face; text still advances by 7 pixels a character.
        for (auto& glyph : font->glyphs) {
            glyph.advance = 7;
            glyph.rendered = true;
        }
    }
    font->ppem = ppem;
    TEXTMETRIC& tm = font->metrics;
    tm.tmWeight = logical.lfWeight == 0 ? FW_NORMAL : logical.lfWeight;
    tm.tmItalic = logical.lfItalic;
    tm.tmUnderlined = logical.lfUnderline;
    tm.tmStruckOut = logical.lfStrikeOut;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x80;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = static_cast<BYTE>((family == Family::Mono           ? FF_MODERN
                                                    : family == Family::Serif ? FF_ROMAN
                                                                              : FF_SWISS) |
        (family == Family::Mono ? 0 : 1)); // bit 0 set: variable pitch
    tm.tmCharSet = ANSI_CHARSET;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    cache[key] = font;
    return font;
}

// Gives the real font for the context's selected font, then for the system font, then for a
// default LOGFONT, so the callers need no null check. The result is kept in the font object, so
// the work is done at its first use only.
std::shared_ptr<RealFont> dc_font(DcData const& dc)
{
    auto* font = find<FontData>(dc.state.font);
    if (!font)
        font = find<FontData>(stock_object(SYSTEM_FONT));
    if (!font) {
        static std::shared_ptr<RealFont> const fallback = realise_font(LOGFONT{});
        return fallback;
    }
    if (!font->real)
        font->real = realise_font(font->logical);
    return font->real;
}

TEXTMETRIC const& font_metrics(RealFont const& font) { return font.metrics; }
// Renders the bitmap on first use. The reference points into the font's own array, so the font
// must outlive it.
Glyph const& font_glyph(RealFont& font, unsigned char ch)
{
    if (!font.glyphs[ch].rendered)
        render_glyph(font, ch);
    return font.glyphs[ch];
}
std::string const& font_file(RealFont const& font) { return font.file; }

// Adds up whole-pixel advances, with no kerning and without rendering anything. With a count of
// zero the text is not touched, so it may be null.
int text_width(RealFont& font, char const* text, int count)
{
    int width = 0;
    for (int i = 0; i < count; ++i)
        width += font.glyphs[static_cast<unsigned char>(text[i])].advance;
    return width;
}

// Draws one line with the top left of its cell at a device position. It paints only the set pixels
// and the underline or strike-out bars; the callers fill the background beforehand. When dx is
// given it must hold count entries, which replace the font's advances.
void draw_text_run(
    DcData& dc, RealFont& font, POINT at, char const* text, int count, int const* dx, std::optional<Rect> clip)
{
    Surface* dest = target_surface(dc);
    if (!dest || count <= 0)
        return;
    std::uint32_t const color = device_color(dc, dc.state.text_color);
    auto rects = clip_rects(dc);
    if (clip)
        for (Rect& r : rects)
            r = r.intersect(*clip);
    int const baseline = at.y + font.metrics.tmAscent;
    int pen = at.x;
    for (int i = 0; i < count; ++i) {
        Glyph const& glyph = font_glyph(font, static_cast<unsigned char>(text[i]));
        int const advance = dx ? dx[i] : glyph.advance;
        int const gx = pen + glyph.left;
        int const gy = baseline - glyph.top;
        Rect const box{gx, gy, gx + glyph.width, gy + glyph.rows};
        for (Rect const& r : rects) {
            // Cutting the glyph box by the clip rectangle first keeps the loops inside both, so
            // the bitmap offsets below cannot become negative.
            Rect const part = r.intersect(box);
            for (int y = part.top; y < part.bottom; ++y) {
                std::uint8_t const* bits =
                    glyph.bits.data() + static_cast<std::size_t>(y - gy) * static_cast<std::size_t>(glyph.pitch);
                std::uint32_t* row = dest->row(y);
                for (int x = part.left; x < part.right; ++x) {
                    int const bit = x - gx;
                    // Pixels are packed eight to a byte with the leftmost in the highest bit. For
                    // bit 10 this reads byte 1 and shifts right by 5.
                    if ((bits[bit >> 3] >> (7 - (bit & 7))) & 1)
                        row[x] = color;
                }
            }
        }
        pen += advance;
    }
    // Taken from the pen, so the bars follow the dx spacing when there is one.
    int const width = pen - at.x;
    auto line = [&](int y) {
        Rect const bar{at.x, y, at.x + width, y + 1};
        for (Rect const& r : rects) {
            Rect const part = r.intersect(bar);
            for (int yy = part.top; yy < part.bottom; ++yy)
                std::fill(dest->row(yy) + part.left, dest->row(yy) + part.right, color);
        }
    };
    if (font.underline)
        line(baseline + 1);
    // A third of the ascent above the baseline, so 4 pixels for an ascent of 12, and at least one.
    if (font.strike_out)
        line(baseline - std::max(1, font.metrics.tmAscent / 3));
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

// Stores the description only; no face is opened until the font is first used. The name is cut to
// fit with a terminator, because GetTextFace later measures it with strlen.
HFONT CreateFontIndirect(const LOGFONT* logical)
{
    if (!logical)
        return 0;
    Lock lock{gdi_mutex()};
    FontData font;
    font.logical = *logical;
    font.logical.lfFaceName[LF_FACESIZE - 1] = 0;
    return add_object(std::move(font));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
    BYTE strike_out, BYTE charset, BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
    const char* face)
{
    LOGFONT logical;
    logical.lfHeight = height;
    logical.lfWidth = width;
    logical.lfEscapement = escapement;
    logical.lfOrientation = orientation;
    logical.lfWeight = weight;
    logical.lfItalic = italic;
    logical.lfUnderline = underline;
    logical.lfStrikeOut = strike_out;
    logical.lfCharSet = charset;
    logical.lfOutPrecision = out_precision;
    logical.lfClipPrecision = clip_precision;
    logical.lfQuality = quality;
    logical.lfPitchAndFamily = pitch_and_family;
    if (face)
        std::strncpy(logical.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&logical);
}

BOOL GetTextMetrics(HDC handle, TEXTMETRIC* metrics)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !metrics)
        return FALSE;
    *metrics = dc_font(*dc)->metrics;
    return TRUE;
}

// Reports the name that was asked for, not that of the face found for it. The result leaves out
// the terminator: with 5 bytes, "System" is copied as "Syst" and 4 is returned.
int GetTextFace(HDC handle, int bytes, char* face)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !face || bytes <= 0)
        return 0;
    auto* font = find<FontData>(dc->state.font);
    char const* name = font ? font->logical.lfFaceName : "System";
    std::size_t const length = std::min(std::strlen(name), static_cast<std::size_t>(bytes - 1));
    std::memcpy(face, name, length);
    face[length] = 0;
    return static_cast<int>(length);
}

BOOL GetTextExtentPoint(HDC handle, const char* text, int count, SIZE* size)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !size || count < 0 || (!text && count > 0))
        return FALSE;
    auto font = dc_font(*dc);
    *size = {text_width(*font, text, count), font->metrics.tmHeight};
    return TRUE;
}

// Packs the width into the low word and the height into the high word, each cut to 16 bits. A
// failure gives 0.
DWORD GetTextExtent(HDC dc, const char* text, int count)
{
    SIZE size;
    if (!GetTextExtentPoint(dc, text, count, &size))
        return 0;
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
}

namespace {

// Packs bytes into 16-bit words for a metafile record, padding an odd length with a zero byte: 3
// characters take 2 words.
std::vector<WORD> string_words(char const* text, int count)
{
    std::vector<WORD> words(static_cast<std::size_t>((count + 1) / 2), 0);
    if (count > 0)
        std::memcpy(words.data(), text, static_cast<std::size_t>(count));
    return words;
}

// Where the cell's top-left lies on the surface for text drawn at logical (x, y).
POINT text_origin(DcData& dc, RealFont const& font, int x, int y, int width)
{
    UINT const align = dc.state.text_align;
    if (align & TA_UPDATECP) {
        x = dc.state.position.x;
        y = dc.state.position.y;
    }
    POINT p = to_device(dc, x, y);
    // TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The wider value
    // must be compared whole and first, or centred text would be placed as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        p.x -= width / 2;
    else if (align & TA_RIGHT)
        p.x -= width;
    if ((align & TA_BASELINE) == TA_BASELINE)
        p.y -= font.metrics.tmAscent;
    else if (align & TA_BOTTOM)
        p.y -= font.metrics.tmHeight;
    return p;
}

// Must run after text_origin, which reads the same position: the text is drawn at the old one and
// only later text starts from the new one.
void advance_position(DcData& dc, int width)
{
    if (dc.state.text_align & TA_UPDATECP)
        dc.state.position.x += width;
}

} // namespace

BOOL TextOut(HDC handle, int x, int y, const char* text, int count)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || count < 0 || (!text && count > 0))
        return FALSE;
    // The record stores the logical coordinates, y before x, and needs neither a font nor a
    // surface.
    if (dc->recorder) {
        std::vector<WORD> params{static_cast<WORD>(count)};
        auto words = string_words(text, count);
        params.insert(params.end(), words.begin(), words.end());
        params.push_back(static_cast<WORD>(y));
        params.push_back(static_cast<WORD>(x));
        dc->recorder->record_words(META_TEXTOUT, params);
        return TRUE;
    }
    auto font = dc_font(*dc);
    int const width = text_width(*font, text, count);
    POINT const at = text_origin(*dc, *font, x, y, width);
    if (dc->state.bk_mode == OPAQUE)
        fill_solid(
            *dc, {at.x, at.y, at.x + width, at.y + font->metrics.tmHeight}, device_color(*dc, dc->state.bk_color));
    draw_text_run(*dc, *font, at, text, count, nullptr, std::nullopt);
    advance_position(*dc, width);
    return TRUE;
}

BOOL ExtTextOut(HDC handle, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    // The limit keeps the count within both an int and a signed 16-bit record field.
    if (!dc || (!text && count > 0) || count > 0x7FFF)
        return FALSE;
    // Without a rectangle these two options mean nothing. Dropping them here is what allows the
    // code below to read rect and box whenever either option is set.
    if (!rect)
        options &= ~(ETO_OPAQUE | ETO_CLIPPED);
    int const n = static_cast<int>(count);
    if (dc->recorder) {
        std::vector<WORD> params{
            static_cast<WORD>(y), static_cast<WORD>(x), static_cast<WORD>(count), static_cast<WORD>(options)};
        // The rectangle is recorded only when an option uses it, so a reader has to look at the
        // options word to know where the string begins.
        if (options & (ETO_OPAQUE | ETO_CLIPPED))
            for (int v : {rect->left, rect->top, rect->right, rect->bottom})
                params.push_back(static_cast<WORD>(v));
        auto words = string_words(text, n);
        params.insert(params.end(), words.begin(), words.end());
        if (dx)
            for (int i = 0; i < n; ++i)
                params.push_back(static_cast<WORD>(dx[i]));
        dc->recorder->record_words(META_EXTTEXTOUT, params);
        return TRUE;
    }
    auto font = dc_font(*dc);
    int width = 0;
    if (dx)
        for (int i = 0; i < n; ++i)
            width += dx[i];
    else
        width = text_width(*font, text, n);
    std::optional<Rect> box;
    if (rect)
        box = to_device_rect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    std::uint32_t const bk = device_color(*dc, dc->state.bk_color);
    if (options & ETO_OPAQUE)
        fill_solid(*dc, *box, bk);
    POINT const at = text_origin(*dc, *font, x, y, width);
    std::optional<Rect> clip;
    if (options & ETO_CLIPPED)
        clip = *box;
    // This fills the text's own cell and is separate from the ETO_OPAQUE fill of the whole
    // rectangle; both can happen in one call.
    if (dc->state.bk_mode == OPAQUE) {
        Rect cell{at.x, at.y, at.x + width, at.y + font->metrics.tmHeight};
        if (clip)
            cell = cell.intersect(*clip);
        fill_solid(*dc, cell, bk);
    }
    draw_text_run(*dc, *font, at, text, n, dx, clip);
    advance_position(*dc, width);
    return TRUE;
}

// ---------------------------------------------------------------------------------
// DrawText

namespace {

struct TextLine {
    std::string text;
    int underline = -1; // index of the character shown underlined
};

// Splits text into display lines: prefixes resolved, tabs expanded, words wrapped.
std::vector<TextLine> layout_lines(RealFont& font, char const* text, int count, UINT format, int max_width)
{
    std::vector<TextLine> lines;
    std::vector<std::string> raw;
    std::string current;
    for (int i = 0; i < count; ++i) {
        char const c = text[i];
        if (!(format & DT_SINGLELINE) && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 1 < count && text[i + 1] == '\n')
                ++i;
            raw.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    raw.push_back(current);

    for (std::string const& source : raw) {
        TextLine line;
        for (std::size_t i = 0; i < source.size(); ++i) {
            char c = source[i];
            // A single prefix is removed and marks the next character, so "&File" becomes "File"
            // with index 0; a doubled one gives a plain "&". With several marks the last one wins,
            // and a lone one at the end is dropped.
            if (!(format & DT_NOPREFIX) && c == '&') {
                if (i + 1 < source.size() && source[i + 1] == '&') {
                    line.text.push_back('&');
                    ++i;
                    continue;
                }
                if (i + 1 < source.size())
                    line.underline = static_cast<int>(line.text.size());
                continue;
            }
            if (c == '\t' && (format & DT_EXPANDTABS)) {
                // Tab stops are counted in characters, not pixels: at length 3 five spaces are
                // added, at length 8 a full eight.
                std::size_t const next = (line.text.size() / 8 + 1) * 8;
                line.text.append(next - line.text.size(), ' ');
                continue;
            }
            line.text.push_back(c);
        }
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(line);
            continue;
        }
        // Greedy wrapping at spaces; a word wider than the line stands alone.
        std::size_t start = 0;
        while (true) {
            std::size_t end = start;
            std::size_t last_break = std::string::npos;
            while (end < line.text.size()) {
                // Noted before the width test, so a space that itself overflows still serves as
                // the break and the word before it stays whole.
                if (line.text[end] == ' ')
                    last_break = end;
                int const w = text_width(font, line.text.data() + start, static_cast<int>(end - start + 1));
                // Requiring end > start lets each line take at least one character, so the loop
                // moves on even when max_width is zero or negative.
                if (w > max_width && end > start)
                    break;
                ++end;
            }
            if (end >= line.text.size()) {
                TextLine piece{line.text.substr(start), -1};
                if (line.underline >= static_cast<int>(start))
                    piece.underline = line.underline - static_cast<int>(start);
                lines.push_back(piece);
                break;
            }
            // Cuts at the last space, or at the overflowing character if there is none. With
            // 7-pixel characters and a width of 35, "abc defgh" overflows at index 5 and is cut at
            // 3, giving "abc" and "defgh". A space at the very start does not count, as it would
            // give an empty piece.
            std::size_t const cut = last_break != std::string::npos && last_break > start ? last_break : end;
            TextLine piece{line.text.substr(start, cut - start), -1};
            // The mark is moved to the piece that holds its character and counted from that
            // piece's start; other pieces keep -1.
            if (line.underline >= static_cast<int>(start) && line.underline < static_cast<int>(cut))
                piece.underline = line.underline - static_cast<int>(start);
            lines.push_back(piece);
            start = cut;
            while (start < line.text.size() && line.text[start] == ' ')
                ++start;
            if (start >= line.text.size())
                break;
        }
    }
    return lines;
}

} // namespace

// Lays the text out once, then either measures, records or draws the lines. It returns the height
// of all lines together, or 0 on bad arguments. A negative count means the text ends at its
// terminator.
int DrawText(HDC handle, const char* text, int count, RECT* rect, UINT format)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !rect || (!text && count != 0))
        return 0;
    if (count < 0)
        count = text ? static_cast<int>(std::strlen(text)) : 0;
    auto font = dc_font(*dc);
    TEXTMETRIC const& tm = font->metrics;
    int const line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    auto lines = layout_lines(*font, text, count, format, rect->right - rect->left);
    int const total = line_height * static_cast<int>(lines.size());
    // Only measures: the right and bottom edges are rewritten to fit the text, and nothing is
    // drawn.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (auto const& line : lines)
            widest = std::max(widest, text_width(*font, line.text.data(), static_cast<int>(line.text.size())));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        // In a rectangle 30 high, a line of 16 starts (30 - 16) / 2 = 7 below the top.
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - line_height) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - line_height;
    }
    if (dc->recorder) {
        for (auto const& line : lines) {
            // TextOut takes gdi_mutex again while it is held here, so the lock must allow the same
            // thread to enter twice.
            TextOut(handle, rect->left, y, line.text.data(), static_cast<int>(line.text.size()));
            y += line_height;
        }
        return total;
    }
    std::optional<Rect> clip;
    if (!(format & DT_NOCLIP))
        clip = to_device_rect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    std::uint32_t const bk = device_color(*dc, dc->state.bk_color);
    std::uint32_t const color = device_color(*dc, dc->state.text_color);
    for (auto const& line : lines) {
        int const n = static_cast<int>(line.text.size());
        int const width = text_width(*font, line.text.data(), n);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - width;
        POINT const at = to_device(*dc, x, y);
        if (dc->state.bk_mode == OPAQUE) {
            Rect cell{at.x, at.y, at.x + width, at.y + tm.tmHeight};
            if (clip)
                cell = cell.intersect(*clip);
            fill_solid(*dc, cell, bk);
        }
        draw_text_run(*dc, *font, at, line.text.data(), n, nullptr, clip);
        // The prefix mark is a bar one pixel high just below the baseline, as wide as its
        // character. Its left end is the width of the characters before it.
        if (line.underline >= 0 && line.underline < n) {
            int const left = at.x + text_width(*font, line.text.data(), line.underline);
            int const right = left +
                font->glyphs[static_cast<unsigned char>(line.text[static_cast<std::size_t>(line.underline)])].advance;
            Rect bar{left, at.y + tm.tmAscent + 1, right, at.y + tm.tmAscent + 2};
            if (clip)
                bar = bar.intersect(*clip);
            fill_solid(*dc, bar, color);
        }
        y += line_height;
    }
    return total;
}

// ---------------------------------------------------------------------------------
// GrayString

BOOL GrayString(
    HDC handle, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, int count, int x, int y, int width, int height)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || dc->recorder)
        return FALSE;
    char const* text = output ? nullptr : reinterpret_cast<char const*>(data);
    if (!output && !text)
        return FALSE;
    if (text && count == 0)
        count = static_cast<int>(std::strlen(text));
    if (count < 0)
        return FALSE;
    // The size can be worked out only from a string; with an output function the caller has to
    // give it.
    if (width == 0 && height == 0) {
        if (!text)
            return FALSE;
        auto font = dc_font(*dc);
        width = text_width(*font, text, count);
        height = font->metrics.tmHeight;
    }
    if (width <= 0 || height <= 0)
        return TRUE;
    HBITMAP const bitmap = CreateBitmap(width, height, 1, 1, nullptr);
    HDC const memory = CreateCompatibleDC(handle);
    if (!bitmap || !memory) {
        DeleteObject(bitmap);
        DeleteDC(memory);
        return FALSE;
    }
    SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    dc = find<DcData>(handle);
    SelectObject(memory, dc->state.font);
    SetTextColor(memory, RGB(0, 0, 0));
    SetBkColor(memory, RGB(255, 255, 255));
    SetBkMode(memory, TRANSPARENT);
    BOOL drawn = TRUE;
    if (output)
        drawn = output(memory, data, count);
    else
        TextOut(memory, 0, 0, text, count);
    // The output function is the application's code and may have created or deleted objects, so
    // the context and bitmap are looked up again by handle and tested.
    dc = find<DcData>(handle);
    auto* mask_bitmap = find<BitmapData>(bitmap);
    if (drawn && dc && mask_bitmap && mask_bitmap->surface) {
        Surface* dest = target_surface(*dc);
        Surface const& mask = *mask_bitmap->surface;
        if (dest) {
            // The text's pixels on one colour of a checkerboard aligned to the context.
            RealBrush paint;
            // Small handle values from 1 to kSystemColorCount stand for system colours and are
            // accepted as brushes. Any other unknown handle falls back to the text colour as a
            // one-pixel tile.
            if (find<BrushData>(brush) || (brush >= 1 && brush <= kSystemColorCount))
                paint = realise_brush(brush, *dc, dest->mono);
            else
                paint.tile.assign(1, device_color(*dc, dc->state.text_color));
            POINT const at = to_device(*dc, x, y);
            POINT const org = brush_origin(*dc);
            Rect const box{at.x, at.y, at.x + width, at.y + height};
            for (Rect const& clip : clip_rects(*dc)) {
                Rect const r = clip.intersect(box);
                for (int yy = r.top; yy < r.bottom; ++yy)
                    for (int xx = r.left; xx < r.right; ++xx) {
                        if (mask.at(xx - at.x, yy - at.y) != kBlack)
                            continue;
                        // Counting from the brush origin rather than the text's corner makes
                        // neighbouring calls share one pattern. With the origin at (0, 0), pixel
                        // (2, 4) is painted and (3, 4) is skipped.
                        if (((xx - org.x) + (yy - org.y)) & 1)
                            continue;
                        if (!paint.null)
                            dest->row(yy)[xx] = paint.at(xx - org.x, yy - org.y);
                    }
            }
        }
    }
    DeleteDC(memory);
    DeleteObject(bitmap);
    return drawn;
}

// Realises the font if needed, so asking for the file can open a face. The pointer belongs to the
// real font and is good only as long as that lives; an unknown handle gives an empty string.
const char* platform::gdi::FontFile(HFONT handle)
{
    Lock lock{gdi_mutex()};
    auto* font = find<FontData>(handle);
    if (!font)
        return "";
    if (!font->real)
        font->real = realise_font(font->logical);
    return font->real->file.c_str();
}
