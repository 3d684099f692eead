// The font engine over fontconfig and FreeType; see font_engine.h.
#include "font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace platform::gdi::detail {

namespace {

// The library is created on the first call. A failed start is remembered as null and not tried
// again, so open_face then returns nullptr for every file.
FT_Library freetype()
{
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0)
            return static_cast<FT_Library>(nullptr);
        return created;
    }();
    return library;
}

FT_Face face_of(FaceHandle face) { return static_cast<FT_Face>(face); }

bool match_face(char const* family, bool bold, bool italic, std::string* file, int* index)
{
    // fontconfig's tables live until the program ends, then are given back.
    struct Session {
        bool ready = FcInit() != FcFalse;
        ~Session()
        {
            if (ready)
                FcFini();
        }
    };
    static Session const session;
    if (!session.ready)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<FcChar8 const*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // No configuration substitutions: a user's font aliases must not change the faces, or
    // text would measure differently from machine to machine.
    FcDefaultSubstitute(pattern);
    FcResult outcome = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &outcome);
    if (match) {
        // found points into the match pattern, so the string must be copied into *file before the
        // pattern is destroyed. Each output is written only if the match supplies it.
        FcChar8* found = nullptr;
        int at = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &found) == FcResultMatch && found)
            *file = reinterpret_cast<char const*>(found);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &at) == FcResultMatch)
            *index = at;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return true;
}

FaceHandle open_face(char const* file, int index)
{
    FT_Face face = nullptr;
    // freetype() is tested first because FT_New_Face needs a live library.
    if (!freetype() || FT_New_Face(freetype(), file, index, &face) != 0)
        return nullptr;
    return face;
}

void close_face(FaceHandle face)
{
    if (face)
        FT_Done_Face(face_of(face));
}

FaceDesign design(FaceHandle handle)
{
    FT_Face const face = face_of(handle);
    return FaceDesign{face->ascender, face->descender, face->units_per_EM};
}

// A width of 0 means the same as the height. Call this before size_metrics, advance or render,
// which work at the face's current size.
void set_pixel_size(FaceHandle face, unsigned ppem) { FT_Set_Pixel_Sizes(face_of(face), 0, ppem); }

void size_metrics(FaceHandle handle, long* ascender, long* descender)
{
    FT_Face const face = face_of(handle);
    *ascender = face->size->metrics.ascender;
    *descender = face->size->metrics.descender;
}

bool advance(FaceHandle handle, unsigned long code_point, long* advance_x)
{
    FT_Face const face = face_of(handle);
    // A character the face lacks gives index 0, the missing-glyph shape, so it still loads and has
    // an advance.
    FT_UInt const index = FT_Get_Char_Index(face, code_point);
    // The same monochrome hinting target as in render, so the advance belongs to the shape that is
    // drawn.
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0)
        return false;
    *advance_x = face->glyph->advance.x;
    return true;
}

bool render(FaceHandle handle, unsigned long code_point, Glyph* glyph)
{
    FT_Face const face = face_of(handle);
    FT_UInt const index = FT_Get_Char_Index(face, code_point);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return false;
    FT_GlyphSlot const slot = face->glyph;
    FT_Bitmap const& bitmap = slot->bitmap;
    // A blank such as a space has an empty bitmap and ends here, before any field of glyph is
    // written.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.rows == 0 || bitmap.width == 0)
        return false;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = static_cast<int>(bitmap.width);
    glyph->rows = static_cast<int>(bitmap.rows);
    // Rows are packed to whole bytes: 10 pixels take (10 + 7) / 8 = 2. FreeType's own pitch may be
    // larger, hence the copy row by row.
    glyph->pitch = static_cast<int>((bitmap.width + 7) / 8);
    glyph->bits.resize(static_cast<std::size_t>(glyph->pitch) * bitmap.rows);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        // With a negative pitch the rows lie bottom first in memory, so row 0 of 9 is read from
        // slot 8. The copy is top first either way.
        unsigned char const* row = bitmap.pitch >= 0
            ? bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch
            : bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - y) * -bitmap.pitch;
        std::memcpy(glyph->bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph->pitch), row,
            static_cast<std::size_t>(glyph->pitch));
    }
    return true;
}

// The initialisers are positional, so their order must follow the fields of FontEngine.
constexpr FontEngine kEngine{match_face, open_face, close_face, design, set_pixel_size, size_metrics, advance, render};

} // namespace

} // namespace platform::gdi::detail

// The unmangled, visible name is what kFontEngineEntry spells, so the loader can look it up. The
// table is static and stays valid while the library is loaded.
extern "C" __attribute__((visibility("default"))) void const* velmora_font_engine()
{
    return &platform::gdi::detail::kEngine;
}
