/*
 * Encodes a list of stored objects as a RIFF-style image of tagged, sized chunks, and decodes such
 * an image back into the list. The encoder appends chunks to one byte vector, filling in the size
 * of an enclosing chunk once its contents are written. The decoder walks the image by offsets,
 * checks each chunk against its parent, and gives back either the whole list or an error with its
 * byte offset. The file functions wrap these two, so the format rules live in the encoder and the
 * decoder alone. Both must change together, because the checks before encoding mirror those made
 * while decoding.
 */
#include "container/container_file.h"

#include "platform/memory.h"
#include "platform/mmio.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace container {

namespace {

constexpr std::uint16_t kVersion = 1;
constexpr std::uint8_t kKindEmbedded = 0;
constexpr std::uint8_t kKindLinked = 1;

using Bytes = std::vector<std::uint8_t>;

// Least significant byte first, whatever the host's byte order: 14 becomes 0E 00 00 00. get32
// reads it back.
void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Copies four characters and leaves out the literal's terminating zero, hence the array type of
// five.
void put_id(Bytes& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }

// The stored size leaves out the pad byte. Three data bytes give a size field of 3 but take 12
// bytes in all: 8 of header, 3 of data and 1 of padding.
void put_chunk(Bytes& out, const char (&id)[5], std::span<const std::uint8_t> data)
{
    put_id(out, id);
    // A size over 32 bits would be cut here, but the image would then also exceed the limit
    // checked at the end of EncodeContainerImage, which discards it.
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
}

void put_text_chunk(Bytes& out, const char (&id)[5], const std::string& text)
{
    Bytes data(text.begin(), text.end());
    // Unlike the pad, this terminator counts in the chunk's size, so "Word" is stored with size 5
    // and then padded. Reader::text relies on it being the last counted byte.
    data.push_back(0);
    put_chunk(out, id, data);
}

// Patches the size of the chunk whose header starts at `header` to what follows it.
void close_chunk(Bytes& out, std::size_t header)
{
    // The 8 bytes of id and size field don't count. The result is right only while this chunk is
    // the last one in `out`, so call this before appending a sibling.
    auto const size = static_cast<std::uint32_t>(out.size() - header - 8);
    for (int i = 0; i < 4; ++i)
        out[header + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Refuses what the decoder would reject: an empty or overlong text, one with an inner zero, or an
// embedded object without native data. Keep it in step with Reader::text and the final check in
// read_object.
bool storable(const StoredObject& object)
{
    if (object.class_name.empty() || object.class_name.size() > kMaxClassName ||
        object.class_name.find('\0') != std::string::npos)
        return false;
    if (object.kind == OleObjectKind::Linked)
        return !object.link_path.empty() && object.link_path.size() <= kMaxLinkPath &&
            object.link_path.find('\0') == std::string::npos;
    return !object.native.empty();
}

// There is no bounds check, so the caller must know that four bytes exist at `at`. Each byte is
// widened to unsigned first, since shifting a promoted int left by 24 could reach its sign bit.
std::uint32_t get32(std::span<const std::uint8_t> image, std::size_t at)
{
    return static_cast<std::uint32_t>(image[at]) | (static_cast<std::uint32_t>(image[at + 1]) << 8) |
        (static_cast<std::uint32_t>(image[at + 2]) << 16) | (static_cast<std::uint32_t>(image[at + 3]) << 24);
}

bool id_is(std::span<const std::uint8_t> image, std::size_t at, const char (&id)[5])
{
    return std::memcmp(image.data() + at, id, 4) == 0;
}

// One chunk inside [begin, end): its id offset, data offset and size. The size is
// checked against the parent; a missing pad byte at the parent's end is accepted.
struct Chunk {
    std::size_t at = 0;
    std::size_t data = 0;
    std::size_t size = 0;
    // Where the following sibling starts, after any pad byte, but never past the parent's end.
    std::size_t next = 0;
};

// Decodes one image in a single pass. The offsets are absolute positions in the image, even inside
// a nested list, so an error offset can be used as it stands. Use an instance for one run only, as
// success moves the result out.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> image) : m_image(image) {}

    DecodeResult run()
    {
        if (m_image.size() < 12 || !id_is(m_image, 0, "RIFF"))
            return fail(0, "not a RIFF file");
        std::size_t const form_size = get32(m_image, 4);
        // The length test above keeps this subtraction from wrapping. Bytes after the form are
        // tolerated and never read, because parsing stops at `end`.
        if (form_size < 4 || form_size > m_image.size() - 8)
            return fail(4, "the form's size reaches past the file");
        if (!id_is(m_image, 8, "VCON"))
            return fail(8, "not a container form");
        std::size_t const end = 8 + form_size;

        bool have_header = false;
        for (std::size_t at = 12; at < end;) {
            auto chunk = next_chunk(at, end);
            if (!chunk)
                return m_result;
            // Chunks matching neither branch, including lists of another type, are skipped, so
            // extra chunks don't make an image unreadable.
            if (id_is(m_image, at, "vhdr")) {
                if (have_header)
                    return fail(at, "a second version chunk");
                if (chunk->size < 2)
                    return fail(at, "a short version chunk");
                unsigned const version = m_image[chunk->data] | (m_image[chunk->data + 1] << 8);
                if (version != kVersion)
                    return fail(chunk->data, "an unknown version");
                have_header = true;
            } else if (id_is(m_image, at, "LIST") && chunk->size >= 4 && id_is(m_image, chunk->data, "obj ")) {
                // The version must be known before an object is interpreted, so order matters here
                // although other chunks may come first.
                if (!have_header)
                    return fail(at, "an object before the version chunk");
                if (!read_object(*chunk))
                    return m_result;
            }
            at = chunk->next;
        }
        if (!have_header)
            return fail(12, "no version chunk");
        m_result.ok = true;
        return std::move(m_result);
    }

private:
    // Drops the objects already decoded, so a failed result never carries a partial list. The
    // helpers call it for its effect on m_result, and run then returns that.
    DecodeResult fail(std::size_t at, const char* what)
    {
        m_result.ok = false;
        m_result.objects.clear();
        m_result.error = what;
        m_result.offset = at;
        return m_result;
    }

    std::optional<Chunk> next_chunk(std::size_t at, std::size_t end)
    {
        // Callers loop while `at` is below `end`, so the difference can't wrap.
        if (end - at < 8) {
            fail(at, "a chunk header cut short");
            return std::nullopt;
        }
        Chunk chunk;
        chunk.at = at;
        chunk.data = at + 8;
        chunk.size = get32(m_image, at + 4);
        // Comparing with the room left, rather than adding the size to the offset, avoids overflow
        // on a huge size field.
        if (chunk.size > end - chunk.data) {
            fail(at + 4, "a chunk's size reaches past its parent");
            return std::nullopt;
        }
        // With data at 20 and size 5, the next chunk starts at 26; if the parent ends at 25, it is
        // 25 and the loop stops. The result always lies beyond `at`, so the walk ends.
        chunk.next = std::min(chunk.data + chunk.size + (chunk.size & 1), end);
        return chunk;
    }

    // A zero-terminated text filling the chunk (the terminator is its last byte).
    std::optional<std::string> text(const Chunk& chunk, std::size_t max_length)
    {
        auto const* first = reinterpret_cast<const char*>(m_image.data() + chunk.data);
        // Size 2 is the least: one character and the terminator. `max_length` below excludes the
        // terminator.
        if (chunk.size < 2 || first[chunk.size - 1] != '\0') {
            fail(chunk.at, "a text that is empty or not terminated");
            return std::nullopt;
        }
        std::string value(first, chunk.size - 1);
        if (value.find('\0') != std::string::npos || value.size() > max_length) {
            fail(chunk.at, "a text with an inner zero or too long");
            return std::nullopt;
        }
        return value;
    }

    // Gathers the chunks in whatever order they come and judges the combination only at the end,
    // since the kind may follow the link or native data. Returns false after recording the error
    // through fail.
    bool read_object(const Chunk& list)
    {
        StoredObject object;
        bool have_kind = false, have_class = false, have_link = false, have_native = false, have_picture = false;
        auto once = [this](bool& seen, const Chunk& chunk) {
            if (seen) {
                fail(chunk.at, "a repeated chunk in an object");
                return false;
            }
            seen = true;
            return true;
        };
        std::size_t const end = list.data + list.size;
        // Skips the "obj " type, which run has already matched.
        for (std::size_t at = list.data + 4; at < end;) {
            auto chunk = next_chunk(at, end);
            if (!chunk)
                return false;
            std::span<const std::uint8_t> const data = m_image.subspan(chunk->data, chunk->size);
            if (id_is(m_image, at, "kind")) {
                if (!once(have_kind, *chunk))
                    return false;
                // The size test comes first, so data[0] isn't read from an empty chunk.
                if (chunk->size != 1 || (data[0] != kKindEmbedded && data[0] != kKindLinked)) {
                    fail(at, "an unknown kind of object");
                    return false;
                }
                object.kind = data[0] == kKindLinked ? OleObjectKind::Linked : OleObjectKind::Embedded;
            } else if (id_is(m_image, at, "clas")) {
                if (!once(have_class, *chunk))
                    return false;
                auto name = text(*chunk, kMaxClassName);
                if (!name)
                    return false;
                object.class_name = std::move(*name);
            } else if (id_is(m_image, at, "link")) {
                if (!once(have_link, *chunk))
                    return false;
                auto path = text(*chunk, kMaxLinkPath);
                if (!path)
                    return false;
                object.link_path = std::move(*path);
            } else if (id_is(m_image, at, "natv")) {
                if (!once(have_native, *chunk))
                    return false;
                object.native.assign(data.begin(), data.end());
            } else if (id_is(m_image, at, "pict")) {
                if (!once(have_picture, *chunk))
                    return false;
                object.picture.assign(data.begin(), data.end());
            }
            at = chunk->next;
        }
        if (!have_kind || !have_class) {
            fail(list.at, "an object without its kind or class");
            return false;
        }
        bool const linked = object.kind == OleObjectKind::Linked;
        // The two kinds are tested differently on purpose: a linked object may not have a native
        // chunk even if it is empty, while for an embedded one an empty chunk is as bad as none.
        if (linked ? (!have_link || have_native) : (have_link || object.native.empty())) {
            fail(list.at, linked ? "a linked object without a path, or with native data"
                                 : "an embedded object without native data, or with a path");
            return false;
        }
        m_result.objects.push_back(std::move(object));
        return true;
    }

    std::span<const std::uint8_t> m_image;
    DecodeResult m_result;
};

} // namespace

// An empty vector means failure. No objects at all is still valid and gives a 22-byte image with
// just the version chunk.
std::vector<std::uint8_t> EncodeContainerImage(std::span<const StoredObject> objects)
{
    Bytes out;
    put_id(out, "RIFF");
    put32(out, 0);
    put_id(out, "VCON");
    std::uint8_t const version[2] = {static_cast<std::uint8_t>(kVersion & 0xFF), static_cast<std::uint8_t>(kVersion >> 8)};
    put_chunk(out, "vhdr", version);
    for (const auto& object : objects) {
        // One object that can't be stored rejects the whole image, rather than being left out
        // silently.
        if (!storable(object))
            return {};
        // Kept as an offset, because appending may move the vector's storage.
        std::size_t const list = out.size();
        put_id(out, "LIST");
        put32(out, 0);
        put_id(out, "obj ");
        bool const linked = object.kind == OleObjectKind::Linked;
        std::uint8_t const kind = linked ? kKindLinked : kKindEmbedded;
        put_chunk(out, "kind", std::span<const std::uint8_t>(&kind, 1));
        put_text_chunk(out, "clas", object.class_name);
        if (linked)
            put_text_chunk(out, "link", object.link_path);
        else
            put_chunk(out, "natv", object.native);
        if (!object.picture.empty())
            put_chunk(out, "pict", object.picture);
        close_chunk(out, list);
    }
    // Every chunk inside is padded to an even size, so the form needs no pad of its own.
    if (out.size() - 8 > 0xFFFFFFFFu)
        return {};
    // The form's size covers all but the first 8 bytes, so the 22-byte image without objects
    // records 14.
    close_chunk(out, 0);
    return out;
}

DecodeResult DecodeContainerImage(std::span<const std::uint8_t> image) { return Reader(image).run(); }

bool WriteContainerFile(const std::string& path, std::span<const StoredObject> objects)
{
    // Encoding comes before opening, so objects that can't be stored leave an existing file
    // untouched.
    Bytes const image = EncodeContainerImage(objects);
    if (image.empty())
        return false;
    HMMIO stream = mmioOpen(path.c_str(), MMIO_CREATE | MMIO_WRITE);
    if (!stream)
        return false;
    bool written = true;
    // mmioWrite takes a signed LONG count, so a large image goes out in steps of 1 MiB, and a
    // short write ends the loop.
    constexpr std::size_t kStep = 1u << 20;
    for (std::size_t at = 0; written && at < image.size(); at += kStep) {
        auto const count = static_cast<LONG>(std::min(kStep, image.size() - at));
        written = mmioWrite(stream, image.data() + at, count) == count;
    }
    if (!written) {
        mmioClose(stream, MMIO_ABANDON);
        return false;
    }
    // A failure reported on closing counts as a failed write too.
    return mmioClose(stream, 0) == 0;
}

// Until the length is known, returns keep the status that ReadResult starts with. After that, a
// failed read gives CannotOpen, and a size or content error gives Malformed.
ReadResult ReadContainerFile(const std::string& path)
{
    ReadResult result;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return result;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return result;
    in.seekg(0, std::ios::end);
    std::streamoff const length = in.tellg();
    if (length < 0)
        return result;
    result.status = ReadResult::Status::Malformed;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(length) > kMaxGlobalBlockBytes) {
        result.decoded.error = "the file is too large";
        return result;
    }
    Bytes image(static_cast<std::size_t>(length));
    in.seekg(0);
    // An empty file skips the read and goes to the decoder, which reports it as not a RIFF file.
    if (!image.empty() && !in.read(reinterpret_cast<char*>(image.data()), length)) {
        result.status = ReadResult::Status::CannotOpen;
        return result;
    }
    result.decoded = DecodeContainerImage(image);
    result.status = result.decoded.ok ? ReadResult::Status::Ok : ReadResult::Status::Malformed;
    return result;
}

} // namespace container
