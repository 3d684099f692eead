// Metafiles in the standard byte layout: an 18-byte header (type, header size in words,
// version, total size in words, object count, largest record, 0), then records of a
// 32-bit size in words, a 16-bit function and its 16-bit parameters, ending with the
// 3-word record of function 0.

#include "gdi_internal.h"

#include <cstdio>
#include <cstring>

namespace platform::gdi::detail {

namespace {

// Writes the low byte first whatever the byte order of the host, which is the order get16 reads
// back.
void put16(std::vector<std::uint8_t>& out, WORD v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low word first, then high word, so 0x00012345 goes out as the bytes 45 23 01 00.
void put32(std::vector<std::uint8_t>& out, DWORD v)
{
    put16(out, static_cast<WORD>(v & 0xFFFF));
    put16(out, static_cast<WORD>(v >> 16));
}

constexpr std::size_t kHeaderBytes = 18;

} // namespace

// Appends one record to m_words. The size counts the record's own three leading words (two for the
// size, one for the function), so a record with one parameter has size 4. Every record passes
// through here, which keeps m_max_record right for the header.
void MetaRecorder::record_words(WORD function, std::vector<WORD> const& params)
{
    DWORD const size = static_cast<DWORD>(params.size() + 3);
    m_words.push_back(static_cast<WORD>(size & 0xFFFF));
    m_words.push_back(static_cast<WORD>(size >> 16));
    m_words.push_back(function);
    m_words.insert(m_words.end(), params.begin(), params.end());
    m_max_record = std::max(m_max_record, size);
}

void MetaRecorder::record(WORD function, std::initializer_list<WORD> params)
{
    record_words(function, std::vector<WORD>(params));
}

// Finds the slot that holds this object, or -1 when it has none. A slot whose object was deleted
// holds 0 and is waiting for reuse.
int MetaRecorder::slot_of(HGDIOBJ object)
{
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i] == object)
            return static_cast<int>(i);
    return -1;
}

// Records a selection, preceded by a creation record the first time an object is seen. While the
// object keeps its slot, later selections write only the slot number. An object that is not a
// brush, pen or font gives false, and nothing has been written by then.
bool MetaRecorder::select(HGDIOBJ object)
{
    int slot = slot_of(object);
    if (slot < 0) {
        std::vector<WORD> params;
        WORD function = 0;
        if (auto* brush = find<BrushData>(object)) {
            // A pattern brush carries its whole picture as a DIB inside the record. One without a
            // surface takes the branch below and is written as a solid brush.
            if (brush->logical.lbStyle == BS_PATTERN && brush->pattern) {
                function = META_DIBCREATEPATTERNBRUSH;
                Surface const& pattern = *brush->pattern;
                std::vector<std::uint8_t> dib = surface_to_dib(pattern, {0, 0, pattern.width, pattern.height});
                params.push_back(static_cast<WORD>(pattern.mono ? BS_PATTERN : BS_DIBPATTERN));
                params.push_back(static_cast<WORD>(DIB_RGB_COLORS));
                std::size_t const at = params.size();
                // Records are made of whole words, so an odd byte count is rounded up and resize
                // leaves the spare byte zero: 105 bytes take 53 words.
                params.resize(at + (dib.size() + 1) / 2);
                std::memcpy(params.data() + at, dib.data(), dib.size());
            } else {
                function = META_CREATEBRUSHINDIRECT;
                UINT const style = brush->logical.lbStyle == BS_PATTERN ? BS_SOLID : brush->logical.lbStyle;
                // Style, colour low word, colour high word, hatch. Player::play reads them back as
                // words 0, 1-2 and 3, so the two sides must change together.
                params = {static_cast<WORD>(style), static_cast<WORD>(brush->logical.lbColor & 0xFFFF),
                    static_cast<WORD>(brush->logical.lbColor >> 16), static_cast<WORD>(brush->logical.lbHatch)};
            }
        } else if (auto* pen = find<PenData>(object)) {
            function = META_CREATEPENINDIRECT;
            // The colour starts at word 3 because both parts of the width are written before it,
            // and the player reads it from there.
            params = {static_cast<WORD>(pen->logical.lopnStyle), static_cast<WORD>(pen->logical.lopnWidth.x),
                static_cast<WORD>(pen->logical.lopnWidth.y), static_cast<WORD>(pen->logical.lopnColor & 0xFFFF),
                static_cast<WORD>(pen->logical.lopnColor >> 16)};
        } else if (auto* font = find<FontData>(object)) {
            function = META_CREATEFONTINDIRECT;
            LOGFONT const& f = font->logical;
            params = {static_cast<WORD>(f.lfHeight), static_cast<WORD>(f.lfWidth), static_cast<WORD>(f.lfEscapement),
                static_cast<WORD>(f.lfOrientation), static_cast<WORD>(f.lfWeight)};
            // Eight single-byte fields become four words, low byte first, so in the output they
            // stand as eight consecutive bytes from word 5 on. The player reads them that way.
            BYTE const flags[8] = {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision,
                f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily};
            for (int i = 0; i < 8; i += 2)
                params.push_back(static_cast<WORD>(flags[i] | (flags[i + 1] << 8)));
            // The full name field is written, whatever the length of the name. The casts to BYTE
            // matter: a character above 127 could otherwise be sign-extended and overwrite the
            // other half of the word.
            for (int i = 0; i < LF_FACESIZE; i += 2)
                params.push_back(static_cast<WORD>(
                    static_cast<BYTE>(f.lfFaceName[i]) | (static_cast<BYTE>(f.lfFaceName[i + 1]) << 8)));
        } else {
            return false;
        }
        record_words(function, params);
        // The new object must take the lowest free slot, because Player::add fills its table in
        // that same order. The creation record holds no index, so any other choice would make
        // later select and delete records refer to the wrong object.
        for (std::size_t i = 0; i < m_slots.size() && slot < 0; ++i)
            if (m_slots[i] == 0)
                slot = static_cast<int>(i);
        if (slot < 0) {
            slot = static_cast<int>(m_slots.size());
            m_slots.push_back(0);
        }
        m_slots[static_cast<std::size_t>(slot)] = object;
        // The header's object count is the greatest length the table reached, not the number of
        // objects created: two pens used one after the other, the first deleted before the second
        // is selected, need one slot.
        m_max_slots = std::max(m_max_slots, static_cast<int>(m_slots.size()));
    }
    record(META_SELECTOBJECT, {static_cast<WORD>(slot)});
    return true;
}

// Records the deletion and frees the slot for the next new object. An object that was never
// selected here has no slot and leaves no trace. If the slot were not cleared, a later object with
// the same handle value would be taken for the old one and get no creation record.
void MetaRecorder::object_deleted(HGDIOBJ object)
{
    int const slot = slot_of(object);
    if (slot < 0)
        return;
    record(META_DELETEOBJECT, {static_cast<WORD>(slot)});
    m_slots[static_cast<std::size_t>(slot)] = 0;
}

// Closes the recording and returns the complete picture. It appends the end record to m_words, so
// it is meant to run once per recorder: a second call would add a second end record.
std::vector<std::uint8_t> MetaRecorder::finish()
{
    record(0, {});
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + m_words.size() * 2);
    // Type 1 marks a picture kept in memory, type 2 one that goes to a file.
    put16(out, m_file.empty() ? 1 : 2);
    put16(out, 9);
    put16(out, 0x0300);
    // The total is in words and includes the 9-word header. A recording with nothing drawn has 9 +
    // 3 = 12 words, or 24 bytes, the smallest size metafile_size accepts.
    put32(out, static_cast<DWORD>(9 + m_words.size()));
    put16(out, static_cast<WORD>(m_max_slots));
    put32(out, m_max_record);
    put16(out, 0);
    for (WORD w : m_words)
        put16(out, w);
    return out;
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace {

// Puts the value together from single bytes, so the pointer needs no alignment and the host's byte
// order does not matter.
WORD get16(std::uint8_t const* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD get32(std::uint8_t const* p) { return get16(p) | (static_cast<DWORD>(get16(p + 2)) << 16); }

// The size of the picture in bytes when `bits` hold a well-formed one: a sound header,
// records that stay inside it, and an end record. 0 otherwise.
std::size_t metafile_size(std::uint8_t const* bits, std::size_t bytes)
{
    if (!bits || bytes < 18)
        return 0;
    WORD const type = get16(bits);
    WORD const header_words = get16(bits + 2);
    WORD const version = get16(bits + 4);
    // Doubled in 64 bits because a 32-bit product could wrap: 0x80000001 words would come out as 2
    // bytes and pass as a small size.
    std::uint64_t const total = std::uint64_t{get32(bits + 6)} * 2;
    if ((type != 1 && type != 2) || header_words != 9 || (version != 0x0100 && version != 0x0300))
        return 0;
    // Room is needed for the header and at least the end record. Bytes beyond the stated total are
    // allowed and ignored, so a buffer larger than its picture still works.
    if (total < 18 + 6 || total > bytes)
        return 0;
    std::size_t offset = 18;
    while (offset + 6 <= total) {
        std::uint64_t const size = std::uint64_t{get32(bits + offset)} * 2;
        // A record shorter than its own 6-byte head is refused. This also keeps the loop moving,
        // since a size of 0 would leave offset where it is.
        if (size < 6 || offset + size > total)
            return 0;
        // Tested after the size check, so the end record must fit too. The result is the total
        // from the header, even if the end record comes earlier.
        if (get16(bits + offset + 4) == 0)
            return static_cast<std::size_t>(total);
        offset += static_cast<std::size_t>(size);
    }
    return 0;
}

// Takes over the bytes and enters them in the object table. The callers hold the GDI lock.
HMETAFILE add_metafile(std::vector<std::uint8_t> bits)
{
    MetaFileData data;
    data.bits = std::move(bits);
    return add_object(std::move(data));
}

bool write_file(std::string const& path, std::vector<std::uint8_t> const& bits)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bits.data(), 1, bits.size(), file) == bits.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may only reach the disk at this point.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Reads the parameters of one record; every read is checked against the record.
class Params {
public:
    // Keeps only a pointer into the picture, so the buffer must outlive this object.
    Params(std::uint8_t const* data, std::size_t words)
        : m_data(data)
        , m_words(words)
    {
    }
    std::size_t size() const { return m_words; }
    // The readers below do no checking themselves; a caller has to ask here first for the highest
    // word it will touch.
    bool has(std::size_t count) const { return count <= m_words; }
    // Coordinates, extents and counts are signed, so the word 0xFFFF reads as -1. w() gives the
    // same word as 65535.
    int s(std::size_t i) const { return static_cast<std::int16_t>(get16(m_data + i * 2)); }
    WORD w(std::size_t i) const { return get16(m_data + i * 2); }
    DWORD d(std::size_t i) const
    {
        return get16(m_data + i * 2) | (static_cast<DWORD>(get16(m_data + i * 2 + 2)) << 16);
    }
    std::uint8_t const* bytes(std::size_t i) const { return m_data + i * 2; }
    // Bytes from word i to the end of the record. The subtraction is unsigned, so i must not
    // exceed the word count; callers make sure with has(i).
    DWORD bytes_from(std::size_t i) const { return static_cast<DWORD>((m_words - i) * 2); }

private:
    std::uint8_t const* m_data;
    std::size_t m_words;
};

// Replays records into a context. Its object table follows the slot numbering of MetaRecorder:
// creation fills the first empty slot, deletion empties one. The destructor deletes no GDI
// objects, so finish() has to be called, and only after the context has been restored.
class Player {
public:
    Player(HDC dc, std::size_t objects)
        : m_dc(dc)
        , m_objects(objects, 0)
    {
    }

    bool play(WORD function, Params const& p);
    void finish()
    {
        for (HGDIOBJ object : m_objects)
            if (object)
                DeleteObject(object);
        for (HGDIOBJ object : m_orphans)
            DeleteObject(object);
    }
    // The level SaveDC returned before the first record. A restore inside the picture may not
    // reach it or go below it.
    int base_level = 0;

private:
    // Takes ownership of the object and puts it in the first empty slot, the rule by which the
    // recorder chose the number.
    void add(HGDIOBJ object)
    {
        if (!object)
            return;
        for (auto& slot : m_objects)
            if (slot == 0) {
                slot = object;
                return;
            }
        DeleteObject(object); // no free slot: the table in the header was too small
    }
    bool dib_blt(Params const& p, std::size_t dib_at, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
        DWORD rop, bool source_from_top);

    HDC m_dc;
    std::vector<HGDIOBJ> m_objects;
    std::vector<HGDIOBJ> m_orphans;
};

// Draws the packed DIB that starts at word dib_at and fills the rest of the record. The result is
// false only when that DIB is not acceptable; the outcome of the drawing call is not looked at.
bool Player::dib_blt(Params const& p, std::size_t dib_at, int xd, int yd, int wd, int hd, int xs, int ys, int ws,
    int hs, DWORD rop, bool source_from_top)
{
    PackedDibLayout layout;
    if (!CheckPackedDib(p.bytes(dib_at), p.bytes_from(dib_at), &layout))
        return false;
    std::uint8_t const* base = p.bytes(dib_at);
    // StretchDIBits counts source rows from the bottom here, while the two blt records count from
    // the top. With a height of 100, ys 10 and hs 20 the source row becomes 100 - 10 - 20 = 70.
    int const source_y = source_from_top ? layout.height - ys - hs : ys;
    StretchDIBits(m_dc, xd, yd, wd, hd, xs, source_y, ws, hs, base + layout.header_bytes + layout.color_table_bytes,
        reinterpret_cast<BITMAPINFO const*>(base), DIB_RGB_COLORS, rop);
    return true;
}

// Carries out one record. False means the record is malformed, for instance too short for its
// function, and ends the playback. A GDI call that fails, a slot that is empty or an unknown
// function still gives true.
bool Player::play(WORD function, Params const& p)
{
    auto need = [&p](std::size_t n) { return p.has(n); };
    switch (function) {
    case META_SETBKCOLOR:
        if (!need(2))
            return false;
        SetBkColor(m_dc, p.d(0));
        return true;
    case META_SETTEXTCOLOR:
        if (!need(2))
            return false;
        SetTextColor(m_dc, p.d(0));
        return true;
    case META_SETBKMODE:
        if (!need(1))
            return false;
        SetBkMode(m_dc, p.s(0));
        return true;
    case META_SETMAPMODE:
        if (!need(1))
            return false;
        SetMapMode(m_dc, p.s(0));
        return true;
    case META_SETROP2:
        if (!need(1))
            return false;
        SetROP2(m_dc, p.s(0));
        return true;
    case META_SETSTRETCHBLTMODE:
        if (!need(1))
            return false;
        SetStretchBltMode(m_dc, p.s(0));
        return true;
    case META_SETTEXTALIGN:
        if (!need(1))
            return false;
        SetTextAlign(m_dc, p.w(0));
        return true;
    case META_SETWINDOWORG:
    case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_MOVETO:
    case META_LINETO: {
        if (!need(2))
            return false;
        // Parameters are stored in the reverse order of the call, so y comes before x: a line to
        // (30, 40) is the words 40, 30.
        int const y = p.s(0), x = p.s(1);
        switch (function) {
        case META_SETWINDOWORG: SetWindowOrg(m_dc, x, y); break;
        case META_SETWINDOWEXT: SetWindowExt(m_dc, x, y); break;
        case META_SETVIEWPORTORG: SetViewportOrg(m_dc, x, y); break;
        case META_SETVIEWPORTEXT: SetViewportExt(m_dc, x, y); break;
        case META_MOVETO: MoveTo(m_dc, x, y); break;
        default: LineTo(m_dc, x, y); break;
        }
        return true;
    }
    case META_RECTANGLE:
    case META_INTERSECTCLIPRECT:
        if (!need(4))
            return false;
        // Reversed as well: bottom, right, top, left in words 0 to 3.
        if (function == META_RECTANGLE)
            Rectangle(m_dc, p.s(3), p.s(2), p.s(1), p.s(0));
        else
            IntersectClipRect(m_dc, p.s(3), p.s(2), p.s(1), p.s(0));
        return true;
    case META_SETPIXEL:
        if (!need(4))
            return false;
        // The colour takes words 0 and 1, followed by y and then x.
        SetPixel(m_dc, p.s(3), p.s(2), p.d(0));
        return true;
    case META_PATBLT:
        if (!need(6))
            return false;
        PatBlt(m_dc, p.s(5), p.s(4), p.s(3), p.s(2), p.d(0));
        return true;
    case META_SAVEDC: SaveDC(m_dc); return true;
    case META_RESTOREDC: {
        if (!need(1))
            return false;
        int const n = p.s(0);
        DcData* dc = find<DcData>(m_dc);
        int const levels = dc ? static_cast<int>(dc->saved.size()) : 0;
        // A negative number counts back from the newest saved state, a positive one counts from
        // the start of the picture. With base_level 3 and four saved states, -1 gives 4 + 1 - 1 =
        // 4 and 1 gives 3 + 1 = 4.
        int const target = n < 0 ? levels + 1 + n : base_level + n;
        // Targets outside the picture's own levels are ignored. In the example above -2 would give
        // 3, the state play_bits saved and still needs for its own restore.
        if (target > base_level && target <= levels)
            RestoreDC(m_dc, target);
        return true;
    }
    case META_TEXTOUT: {
        if (!need(1))
            return false;
        int const count = p.s(0);
        if (count < 0)
            return false;
        // The text is padded to whole words and the position follows it. For 5 characters that is
        // 3 words, so y is word 4, x is word 5 and the record needs 6 words.
        std::size_t const words = (static_cast<std::size_t>(count) + 1) / 2;
        if (!need(1 + words + 2))
            return false;
        TextOut(m_dc, p.s(1 + words + 1), p.s(1 + words), reinterpret_cast<char const*>(p.bytes(1)), count);
        return true;
    }
    case META_EXTTEXTOUT: {
        if (!need(4))
            return false;
        int const y = p.s(0), x = p.s(1), count = p.s(2);
        UINT const options = p.w(3);
        if (count < 0)
            return false;
        std::size_t at = 4;
        RECT rect{};
        bool const has_rect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        // The rectangle is present only when one of these two options is set; without it the text
        // starts at word 4 instead of 8.
        if (has_rect) {
            if (!need(8))
                return false;
            rect = {p.s(4), p.s(5), p.s(6), p.s(7)};
            at = 8;
        }
        std::size_t const words = (static_cast<std::size_t>(count) + 1) / 2;
        if (!need(at + words))
            return false;
        std::vector<int> dx;
        // The character spacing is optional. It is used only if a value for each character is
        // there; otherwise the text is drawn with default spacing.
        if (p.has(at + words + static_cast<std::size_t>(count)) && count > 0)
            for (int i = 0; i < count; ++i)
                dx.push_back(p.s(at + words + static_cast<std::size_t>(i)));
        ExtTextOut(m_dc, x, y, options, has_rect ? &rect : nullptr, reinterpret_cast<char const*>(p.bytes(at)),
            static_cast<UINT>(count), dx.empty() ? nullptr : dx.data());
        return true;
    }
    case META_DIBBITBLT: {
        // The exact size tells the two forms apart: with a picture, 9 words would leave a single
        // word for the DIB. The reserved word is word 4, which moves height, width, y and x one
        // place up from where the picture form has them.
        if (p.size() == 9) { // no picture: a pattern operation with a reserved word
            PatBlt(m_dc, p.s(8), p.s(7), p.s(6), p.s(5), p.d(0));
            return true;
        }
        if (!need(8))
            return false;
        int const w = p.s(5), h = p.s(4);
        // Source and destination share one size, so nothing is scaled.
        return dib_blt(p, 8, p.s(7), p.s(6), w, h, p.s(3), p.s(2), w, h, p.d(0), true);
    }
    case META_DIBSTRETCHBLT: {
        // The same distinction as for META_DIBBITBLT, with the reserved word at 6 because the
        // source extents come before it.
        if (p.size() == 11) {
            PatBlt(m_dc, p.s(10), p.s(9), p.s(8), p.s(7), p.d(0));
            return true;
        }
        if (!need(10))
            return false;
        return dib_blt(p, 10, p.s(9), p.s(8), p.s(7), p.s(6), p.s(5), p.s(4), p.s(3), p.s(2), p.d(0), true);
    }
    case META_STRETCHDIB:
        if (!need(11))
            return false;
        // The fields sit one place further along than in META_DIBSTRETCHBLT, as word 2 lies
        // between the raster operation and the source height. The source row already counts from
        // the bottom, so it is passed on unflipped.
        return dib_blt(p, 11, p.s(10), p.s(9), p.s(8), p.s(7), p.s(6), p.s(5), p.s(4), p.s(3), p.d(0), false);
    case META_SETDIBTODEV: {
        if (!need(9))
            return false;
        // The record holds only the rows it names, so the picture is checked for those.
        PackedDibLayout layout;
        if (!parse_dib_header(p.bytes(9), p.bytes_from(9), layout))
            return false;
        // Word 1 is the number of rows the record carries, limited to the height of the picture.
        std::uint64_t const rows = std::min<std::uint64_t>(p.w(1), static_cast<std::uint64_t>(layout.height));
        // A top-down picture is accepted only with all its rows.
        if (layout.top_down && rows < static_cast<std::uint64_t>(layout.height))
            return false;
        // Only the carried rows have to fit. With a 40-byte header, no colour table and 10 rows of
        // 40 bytes, 440 bytes are enough even if the header gives a height of 100.
        if (std::uint64_t{layout.header_bytes} + layout.color_table_bytes + rows * layout.row_bytes > p.bytes_from(9))
            return false;
        std::uint8_t const* base = p.bytes(9);
        SetDIBitsToDevice(m_dc, p.s(8), p.s(7), p.s(6), p.s(5), p.s(4), p.s(3), p.w(2), static_cast<UINT>(rows),
            base + layout.header_bytes + layout.color_table_bytes, reinterpret_cast<BITMAPINFO const*>(base),
            DIB_RGB_COLORS);
        return true;
    }
    case META_SELECTOBJECT: {
        if (!need(1))
            return false;
        std::size_t const slot = p.w(0);
        if (slot < m_objects.size() && m_objects[slot])
            SelectObject(m_dc, m_objects[slot]);
        return true;
    }
    case META_DELETEOBJECT: {
        if (!need(1))
            return false;
        std::size_t const slot = p.w(0);
        if (slot < m_objects.size() && m_objects[slot]) {
            if (!DeleteObject(m_objects[slot]))
                m_orphans.push_back(m_objects[slot]); // still selected: deleted at the end
            // The slot is emptied even when the object could not be deleted yet, because the
            // recorder has already freed that number for the next new object.
            m_objects[slot] = 0;
        }
        return true;
    }
    case META_CREATEBRUSHINDIRECT: {
        if (!need(4))
            return false;
        LOGBRUSH brush{p.w(0), p.d(1), p.s(3)};
        HBRUSH made = brush.lbStyle == BS_NULL ? 0 : CreateBrushIndirect(&brush);
        if (brush.lbStyle == BS_NULL) {
            // The stock null brush cannot be owned; a hollow brush of our own stands in.
            BrushData data;
            data.logical = {BS_NULL, 0, 0};
            made = add_object(std::move(data));
        }
        // A brush that cannot be created is replaced by a solid one of the same colour, so that it
        // still takes its slot and the numbers of later objects stay right.
        if (!made) {
            BrushData data;
            data.logical = {BS_SOLID, brush.lbColor, 0};
            made = add_object(std::move(data));
        }
        add(made);
        return true;
    }
    case META_CREATEPENINDIRECT: {
        if (!need(5))
            return false;
        // A style outside the known range becomes a solid pen. The width comes from word 1 alone.
        HPEN pen = CreatePen(p.s(0) >= 0 && p.s(0) <= PS_INSIDEFRAME ? p.s(0) : PS_SOLID, p.s(1), p.d(3));
        add(pen);
        return true;
    }
    case META_CREATEFONTINDIRECT: {
        // Five numbers and four words of flags are required; the name after them may be short or
        // absent.
        if (!need(9))
            return false;
        LOGFONT font;
        font.lfHeight = p.s(0);
        font.lfWidth = p.s(1);
        font.lfEscapement = p.s(2);
        font.lfOrientation = p.s(3);
        font.lfWeight = p.s(4);
        std::uint8_t const* flags = p.bytes(5);
        font.lfItalic = flags[0];
        font.lfUnderline = flags[1];
        font.lfStrikeOut = flags[2];
        font.lfCharSet = flags[3];
        font.lfOutPrecision = flags[4];
        font.lfClipPrecision = flags[5];
        font.lfQuality = flags[6];
        font.lfPitchAndFamily = flags[7];
        // One byte is kept back for the terminator, so a name that fills the whole field loses its
        // last character. With exactly 9 words there are no name bytes and the name is empty.
        std::size_t const name_bytes = std::min<std::size_t>(p.bytes_from(9), LF_FACESIZE - 1);
        std::memcpy(font.lfFaceName, p.bytes(9), name_bytes);
        font.lfFaceName[name_bytes] = 0;
        add(CreateFontIndirect(&font));
        return true;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        if (!need(2))
            return false;
        PackedDibLayout layout;
        if (!CheckPackedDib(p.bytes(2), p.bytes_from(2), &layout))
            return false;
        HBITMAP bitmap = 0;
        if (p.w(0) == BS_PATTERN && layout.bit_count == 1) {
            // A monochrome pattern: its bits, coloured by the context when drawn.
            bitmap = CreateBitmap(layout.width, layout.height, 1, 1, nullptr);
            HDC const memory = CreateCompatibleDC(0);
            HGDIOBJ const old = SelectObject(memory, bitmap);
            // Works on a copy because the colour table is about to be changed and the picture
            // itself is read-only.
            std::vector<std::uint8_t> copy(
                p.bytes(2), p.bytes(2) + layout.header_bytes + layout.color_table_bytes + layout.image_bytes);
            // Black and white replace the recorded colours, so that the conversion to one bit
            // keeps 0 as 0 and 1 as 1 whatever the table held. The eight bytes are two 4-byte
            // entries; a core header has 3-byte entries, which is why it is left out.
            if (layout.color_table_bytes >= 8 && !layout.core_header) {
                std::uint8_t const bw[8] = {0, 0, 0, 0, 255, 255, 255, 0};
                std::memcpy(copy.data() + layout.header_bytes, bw, 8);
            }
            SetDIBits(memory, bitmap, 0, static_cast<UINT>(layout.height),
                copy.data() + layout.header_bytes + layout.color_table_bytes,
                reinterpret_cast<BITMAPINFO const*>(copy.data()), DIB_RGB_COLORS);
            // The bitmap has to leave the memory context before the brush is made from it and
            // before it is deleted below.
            SelectObject(memory, old);
            DeleteDC(memory);
        } else {
            bitmap = platform::gdi::CreateBitmapFromPackedDib(0, p.bytes(2), p.bytes_from(2));
        }
        HBRUSH brush = bitmap ? CreatePatternBrush(bitmap) : 0;
        DeleteObject(bitmap);
        // A black brush takes the place of one that failed, again to keep the slot numbers in
        // step.
        if (!brush)
            brush = CreateSolidBrush(0);
        add(brush);
        return true;
    }
    default: return true; // records this layer does not draw are skipped
    }
}

// Checks the whole picture first, so the loop can trust the record sizes, then plays it between a
// SaveDC and a RestoreDC that bring the caller's context back to its earlier state. If a record is
// refused, playback stops and the result is FALSE, but what was already drawn stays.
BOOL play_bits(HDC dc, std::vector<std::uint8_t> const& bits)
{
    std::size_t const size = metafile_size(bits.data(), bits.size());
    if (size == 0)
        return FALSE;
    // Byte 10 of the header is the object count, which fixes the size of the player's table.
    Player player{dc, get16(bits.data() + 10)};
    player.base_level = SaveDC(dc);
    if (player.base_level == 0)
        return FALSE;
    BOOL ok = TRUE;
    std::size_t offset = 18;
    while (offset + 6 <= size) {
        std::size_t const record = static_cast<std::size_t>(get32(bits.data() + offset)) * 2;
        WORD const function = get16(bits.data() + offset + 4);
        if (function == 0)
            break;
        // The record size is at least 6 bytes after the check in metafile_size, so the subtraction
        // cannot wrap. An end-sized record of 6 bytes simply has no parameters.
        Params const params{bits.data() + offset + 6, (record - 6) / 2};
        if (!player.play(function, params)) {
            ok = FALSE;
            break;
        }
        offset += record;
    }
    // Must come before finish(): it puts the caller's objects back into the context, and an object
    // still selected could not be deleted. It also drops any levels the picture saved without
    // restoring.
    RestoreDC(dc, player.base_level);
    player.finish();
    return ok;
}

} // namespace

// Opens a recording context. A null file name becomes an empty string, which keeps the picture in
// memory only. The stock objects must exist before they are put in as the initial selection, and
// that selection writes no records.
HDC CreateMetaFile(const char* file)
{
    Lock lock{gdi_mutex()};
    ensure_stock_objects();
    DcData dc;
    dc.kind = DcKind::Metafile;
    dc.state.brush = stock_object(WHITE_BRUSH);
    dc.state.pen = stock_object(BLACK_PEN);
    dc.state.font = stock_object(SYSTEM_FONT);
    dc.recorder = std::make_unique<MetaRecorder>(file ? std::string{file} : std::string{});
    return add_object(std::move(dc));
}

HMETAFILE CloseMetaFile(HDC handle)
{
    Lock lock{gdi_mutex()};
    DcData* dc = find<DcData>(handle);
    if (!dc || !dc->recorder)
        return 0;
    // The bits and the file name are taken out before the context, which owns the recorder, is
    // removed.
    std::vector<std::uint8_t> bits = dc->recorder->finish();
    std::string const file = dc->recorder->file();
    remove_object(handle);
    // The context is already gone here, so if the file cannot be written the recording is lost and
    // the caller gets 0.
    if (!file.empty() && !write_file(file, bits))
        return 0;
    return add_metafile(std::move(bits));
}

BOOL DeleteMetaFile(HMETAFILE metafile)
{
    Lock lock{gdi_mutex()};
    if (!find<MetaFileData>(metafile))
        return FALSE;
    remove_object(metafile);
    return TRUE;
}

BOOL PlayMetaFile(HDC dc, HMETAFILE metafile)
{
    Lock lock{gdi_mutex()};
    auto* data = find<MetaFileData>(metafile);
    if (!data || !find<DcData>(dc))
        return FALSE;
    std::vector<std::uint8_t> const bits = data->bits; // playback may add objects to the table
    return play_bits(dc, bits);
}

// Turns the metafile into a global memory block. On success the handle is used up and the caller
// owns the block; if the allocation fails the metafile stays valid.
HGLOBAL GetMetaFileBits(HMETAFILE metafile)
{
    Lock lock{gdi_mutex()};
    auto* data = find<MetaFileData>(metafile);
    if (!data)
        return 0;
    HGLOBAL const block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(data->bits.size()));
    if (!block)
        return 0;
    std::memcpy(GlobalLock(block), data->bits.data(), data->bits.size());
    GlobalUnlock(block);
    remove_object(metafile);
    return block;
}

// The counterpart of GetMetaFileBits: copies the bytes into a new metafile and then frees the
// block. When the contents are not a sound picture the result is 0 and the block still belongs to
// the caller.
HMETAFILE SetMetaFileBits(HGLOBAL block)
{
    Lock lock{gdi_mutex()};
    auto const* bits = static_cast<std::uint8_t const*>(GlobalLock(block));
    if (!bits)
        return 0;
    // A global block may be larger than what was asked for, so the picture's own size decides how
    // much is copied.
    std::size_t const size = metafile_size(bits, GlobalSize(block));
    HMETAFILE metafile = 0;
    if (size != 0)
        metafile = add_metafile(std::vector<std::uint8_t>(bits, bits + size));
    GlobalUnlock(block);
    if (metafile)
        GlobalFree(block);
    return metafile;
}

// Reads without holding the lock; CreateMetaFileFromBytes takes it once the data is in memory. An
// empty or damaged file ends there with 0.
HMETAFILE GetMetaFile(const char* path)
{
    if (!path)
        return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    std::vector<std::uint8_t> bits;
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    // The limit stops the reading near 2 GiB, which keeps the size within the DWORD passed on
    // below.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bits.size() < 0x7FFFFFFF)
        bits.insert(bits.end(), buffer, buffer + got);
    std::fclose(file);
    // A placeable file starts with a 22-byte preamble before the standard header.
    std::size_t skip = 0;
    if (bits.size() >= 22 && get32(bits.data()) == 0x9AC6CDD7)
        skip = 22;
    return platform::gdi::CreateMetaFileFromBytes(bits.data() + skip, static_cast<DWORD>(bits.size() - skip));
}

// Makes a second, independent metafile and, if a file name is given, writes the same bytes there
// first. When the writing fails no new metafile is made, and the original is untouched either way.
HMETAFILE CopyMetaFile(HMETAFILE metafile, const char* file)
{
    Lock lock{gdi_mutex()};
    auto* data = find<MetaFileData>(metafile);
    if (!data)
        return 0;
    std::vector<std::uint8_t> bits = data->bits;
    if (file && !write_file(file, bits))
        return 0;
    return add_metafile(std::move(bits));
}

// Copies the picture out of the caller's buffer, which can be released afterwards. Bytes after the
// end of the picture are dropped.
HMETAFILE platform::gdi::CreateMetaFileFromBytes(const void* bits, DWORD bytes)
{
    Lock lock{gdi_mutex()};
    auto const* data = static_cast<std::uint8_t const*>(bits);
    std::size_t const size = metafile_size(data, bytes);
    if (size == 0)
        return 0;
    return add_metafile(std::vector<std::uint8_t>(data, data + size));
}
