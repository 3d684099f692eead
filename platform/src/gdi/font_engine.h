#pragma once
// The font engine (libvelmora-fonts.so): faces found through fontconfig and rendered by
// FreeType, in a library of its own beside the platform library, loaded the first time a
// font is realised, so a program that never draws or measures text (the command-line
// tool) loads neither library. It keeps no state of the graphics layer: the faces it
// opens belong to the fonts of gdi_text.cpp, which close them.

#include "gdi_internal.h"

#include <string>

namespace platform::gdi::detail {

using FaceHandle = void*; // an opened face; nullptr for none

// The face's size in its own design units.
struct FaceDesign {
    int ascender = 0;
    int descender = 0; // negative below the baseline
    int units_per_em = 0;
};

struct FontEngine {
    // The file and index of the scalable face of `family` at the weight and slant, through
    // fontconfig with a fixed pattern; false when fontconfig cannot start or finds none.
    bool (*match_face)(char const* family, bool bold, bool italic, std::string* file, int* index);
    // Opens face `index` of `file`; nullptr when the file holds no such face.
    FaceHandle (*open_face)(char const* file, int index);
    void (*close_face)(FaceHandle face);
    FaceDesign (*design)(FaceHandle face);
    void (*set_pixel_size)(FaceHandle face, unsigned ppem);
    // The size's ascender and descender, in 1/64 pixels.
    void (*size_metrics)(FaceHandle face, long* ascender, long* descender);
    // The hinted advance of `code_point` in 1/64 pixels; false when it cannot be loaded.
    bool (*advance)(FaceHandle face, unsigned long code_point, long* advance);
    // Renders `code_point` without anti-aliasing into the glyph's bitmap fields (left,
    // top, width, rows, pitch, bits); false, with the glyph untouched, when it gives no
    // bitmap.
    bool (*render)(FaceHandle face, unsigned long code_point, Glyph* glyph);
};

inline constexpr char kFontEngineFile[] = "libvelmora-fonts.so";
inline constexpr char kFontEngineEntry[] = "velmora_font_engine";

// The engine, loaded on first use; nullptr (said once on standard error) when it cannot be
// loaded: then every font is the plain cell of a font without a file.
FontEngine const* Fonts();

} // namespace platform::gdi::detail
