#pragma once
// The container's document file: a RIFF form of type "VCON". A "vhdr" chunk holds the
// format's version (16 bits, 1); then one LIST of type "obj " per object, in the order
// the window shows them, with the chunks
//   "kind"  one byte: 0 embedded, 1 linked
//   "clas"  the class name, zero-terminated
//   "link"  the linked file's path, zero-terminated (linked objects only)
//   "natv"  the object's native data (embedded objects only, never empty)
//   "pict"  the picture bytes (three 16-bit values of the picture block, then the
//           metafile), absent when the object has no picture
// Chunks of other ids are skipped, so a later version can add some. All numbers are
// little-endian.

#include "platform/olecli.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace container {

struct StoredObject {
    OleObjectKind kind = OleObjectKind::Embedded;
    std::string class_name;
    std::string link_path;              // linked objects
    std::vector<std::uint8_t> native;   // embedded objects
    std::vector<std::uint8_t> picture;  // possibly empty
};

// The longest class name and link path the file keeps.
constexpr std::size_t kMaxClassName = 255;
constexpr std::size_t kMaxLinkPath = 4095;

struct DecodeResult {
    bool ok = false;
    std::vector<StoredObject> objects;
    std::string error;      // what is wrong, for logs and tests
    std::size_t offset = 0; // where in the image it went wrong
};

// The file image of `objects`. An object the file cannot hold (an embedded one without
// native data, a linked one without a path, no class name, or a name or path too long)
// is a caller's fault: EncodeContainerImage then returns an empty image.
std::vector<std::uint8_t> EncodeContainerImage(std::span<const StoredObject> objects);

// Reads an image. Refuses (ok false, nothing in `objects`) anything that is not a VCON
// form of a known version, any chunk whose size reaches past its parent or the image, and
// any object whose chunks are missing, repeated or malformed. Bytes after the form are
// ignored.
DecodeResult DecodeContainerImage(std::span<const std::uint8_t> image);

// Writes the file beside `path` and renames it over the old one only when every byte got
// there; false (the old file untouched) otherwise.
bool WriteContainerFile(const std::string& path, std::span<const StoredObject> objects);

struct ReadResult {
    enum class Status { Ok, CannotOpen, Malformed };
    Status status = Status::CannotOpen;
    DecodeResult decoded;
};
// Reads and decodes the file; a file larger than a memory block can hold is Malformed.
ReadResult ReadContainerFile(const std::string& path);

} // namespace container
