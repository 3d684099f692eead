// The container's document file: what it writes reads back whole, and what is damaged
// is refused without a crash and without half a document.
#include "container/container_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using container::DecodeContainerImage;
using container::EncodeContainerImage;
using container::StoredObject;
using Bytes = std::vector<std::uint8_t>;

// The two byte patterns differ, so swapped or shifted data shows up. Native bytes run 0, 7, 14 and
// wrap at 256 (index 37 gives 259, stored as 3), while picture bytes run down from 255. A size of
// 0 leaves that part empty.
StoredObject embedded(std::size_t native_bytes, std::size_t picture_bytes)
{
    StoredObject object;
    object.kind = OleObjectKind::Embedded;
    object.class_name = "velmora";
    for (std::size_t i = 0; i < native_bytes; ++i)
        object.native.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::size_t i = 0; i < picture_bytes; ++i)
        object.picture.push_back(static_cast<std::uint8_t>(255 - i));
    return object;
}

// The native data stays empty, since a linked object carries a path instead.
StoredObject linked(std::string path, std::size_t picture_bytes)
{
    StoredObject object;
    object.kind = OleObjectKind::Linked;
    object.class_name = "velmora";
    object.link_path = std::move(path);
    object.picture.assign(picture_bytes, 0x5A);
    return object;
}

void expect_same(const std::vector<StoredObject>& a, const std::vector<StoredObject>& b)
{
    // Differing sizes must stop here, because the loop indexes both vectors by the length of the
    // first. The stop leaves only this helper, not the calling test.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].class_name, b[i].class_name);
        EXPECT_EQ(a[i].link_path, b[i].link_path);
        EXPECT_EQ(a[i].native, b[i].native);
        EXPECT_EQ(a[i].picture, b[i].picture);
    }
}

// Overwrites four bytes in place, lowest byte first: 0x12345678 becomes 78 56 34 12. The image
// must already reach at + 4, as nothing is grown or checked here.
void put32(Bytes& image, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A hand-made image: the form around the chunks given (each already with its header).
Bytes form(const Bytes& body, const char* type = "VCON")
{
    Bytes image{'R', 'I', 'F', 'F', 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        image.push_back(static_cast<std::uint8_t>(type[i]));
    for (std::uint8_t byte : body)
        image.push_back(byte);
    // The size is filled in last, when the length is known, and leaves out the first 8 bytes. A
    // form around kVersion alone is 12 + 10 = 22 bytes long and stores 14.
    put32(image, 4, static_cast<std::uint32_t>(image.size() - 8));
    return image;
}

// Builds a four-letter id, a size, the data and, for odd data, a zero pad. The size does not count
// the pad: one data byte stores 1 but takes 10 bytes in all. `id` must have at least four
// characters.
Bytes chunk(const char* id, const Bytes& data)
{
    Bytes out(8);
    std::memcpy(out.data(), id, 4);
    put32(out, 4, static_cast<std::uint32_t>(data.size()));
    for (std::uint8_t byte : data)
        out.push_back(byte);
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

// The closing zero is part of the data, so text("v") is two bytes long. Cases that need a missing
// or misplaced zero spell out their bytes instead.
Bytes text(const char* value)
{
    Bytes out(value, value + std::strlen(value));
    out.push_back(0);
    return out;
}

// One object is a LIST whose data starts with the type "obj ", so the stored size is four more
// than the chunks inside it.
Bytes object_list(const Bytes& chunks)
{
    Bytes data{'o', 'b', 'j', ' '};
    data.insert(data.end(), chunks.begin(), chunks.end());
    return chunk("LIST", data);
}

// Lets the cases below be written as sums of chunks. The left side is taken by value and extended,
// so neither operand changes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The version chunk that acceptable images need before their first object. It is 10 bytes long,
// which the offsets in the damaged images rely on.
const Bytes kVersion = chunk("vhdr", {1, 0});

TEST(ContainerFile, RoundTripKeepsEveryObjectInOrder)
{
    // Odd sizes make every chunk need its pad byte.
    std::vector<StoredObject> const objects{embedded(1001, 77), linked("/home/u/sounds/door.wav", 0),
                                            embedded(2, 0), linked("/tmp/a b.wav", 31)};
    Bytes const image = EncodeContainerImage(objects);
    // An empty image is how the writer reports refusal, so this comes before any decoding.
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.size() % 2, 0u);
    auto const decoded = DecodeContainerImage(image);
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
    expect_same(decoded.objects, objects);

    // A document without objects is valid and must stay distinct from a refused one.
    auto const none = DecodeContainerImage(EncodeContainerImage({}));
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.objects.empty());
}

TEST(ContainerFile, UnknownChunksAndTrailingBytesAreSkipped)
{
    // Unknown data sits in four places: before the version, inside the object, as a LIST of
    // another type, and behind the form. The "xtra" chunk has three data bytes, so the reader must
    // step over its pad as well. The last two bytes are added after form() has set the size, so
    // they lie outside it.
    Bytes const image = form(chunk("xtra", {1, 2, 3}) + kVersion +
                             object_list(chunk("kind", {1}) + chunk("note", {9}) + chunk("clas", text("velmora")) +
                                         chunk("link", text("/s/a.wav"))) +
                             chunk("LIST", Bytes{'I', 'N', 'F', 'O'})) +
        Bytes{0xDE, 0xAD};
    auto const decoded = DecodeContainerImage(image);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.objects.size(), 1u);
    EXPECT_EQ(decoded.objects[0].link_path, "/s/a.wav");
}

TEST(ContainerFile, ObjectsTheFileCannotHoldAreRefusedByTheWriter)
{
    StoredObject no_class = embedded(4, 0);
    no_class.class_name.clear();
    StoredObject long_class = embedded(4, 0);
    long_class.class_name.assign(300, 'c');
    StoredObject no_path = linked("", 0);
    // The explicit length of 4 keeps the zero inside the string. Without it the path would end
    // after "/a" and be an ordinary one.
    StoredObject zero_in_path = linked(std::string("/a\0b", 4), 0);
    for (const auto& object : {embedded(0, 10), no_class, long_class, no_path, zero_in_path}) {
        // A good object comes first, so the writer must give up the whole image and not keep what
        // it could encode.
        std::vector<StoredObject> const objects{embedded(3, 3), object};
        EXPECT_TRUE(EncodeContainerImage(objects).empty());
    }
}

TEST(ContainerFile, MalformedImagesAreRefused)
{
    Bytes const good = EncodeContainerImage(std::vector<StoredObject>{embedded(40, 12), linked("/s/b.wav", 6)});
    // The damaged copies below prove something only if the image they are made from is accepted.
    ASSERT_TRUE(DecodeContainerImage(good).ok);

    Bytes huge_object = good;
    // The offset is the 12-byte form header, the 10-byte version chunk and the 4-byte id, which
    // makes 26.
    put32(huge_object, 12 + 10 + 4, 0xFFFFFFF0u); // the first LIST's size
    // Guards that offset: if the writer's layout changes, this fails instead of the patch quietly
    // landing on other bytes.
    ASSERT_EQ(std::string(huge_object.begin() + 22, huge_object.begin() + 26), "LIST");
    Bytes form_beyond = good;
    // The right value is the file length less 8, so this one claims 8 bytes too many.
    put32(form_beyond, 4, static_cast<std::uint32_t>(good.size()));
    Bytes huge_form = good;
    // Adding the 8 header bytes to this size in 32 bits would wrap round to 7 and look small.
    put32(huge_form, 4, 0xFFFFFFFFu);

    // Deliberately lacks native data, so each case can leave it out, make it empty or add a
    // further chunk that does not belong.
    Bytes const embedded_chunks = chunk("kind", {0}) + chunk("clas", text("velmora"));
    struct Case {
        const char* name;
        Bytes image;
    } const cases[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 8)},
        {"truncated in the middle", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"truncated by one byte", Bytes(good.begin(), good.end() - 1)},
        {"form size beyond the file", form_beyond},
        {"huge form size", huge_form},
        {"huge object size", huge_object},
        {"not RIFF", [&] {
             Bytes image = form(kVersion);
             // Changes only the last letter of the id, so the rest of the image stays well formed
             // and the id alone must cause the refusal.
             image[3] = 'X';
             return image;
         }()},
        {"wrong form type", form(kVersion, "WAVE")},
        {"no version", form(object_list(embedded_chunks + chunk("natv", {1})))},
        {"unknown version", form(chunk("vhdr", {2, 0}))},
        {"object before version", form(object_list(embedded_chunks + chunk("natv", {1})) + kVersion)},
        {"chunk header cut short", form(kVersion + Bytes{'k', 'i', 'n'})},
        {"embedded without native", form(kVersion + object_list(embedded_chunks))},
        {"embedded with empty native", form(kVersion + object_list(embedded_chunks + chunk("natv", {})))},
        {"embedded with a path", form(kVersion + object_list(embedded_chunks + chunk("natv", {1}) +
                                                              chunk("link", text("/x"))))},
        {"linked without path", form(kVersion + object_list(chunk("kind", {1}) + chunk("clas", text("velmora"))))},
        {"no kind", form(kVersion + object_list(chunk("clas", text("velmora")) + chunk("natv", {1})))},
        {"unknown kind", form(kVersion + object_list(chunk("kind", {7}) + chunk("clas", text("v")) +
                                                      chunk("natv", {1})))},
        {"repeated class", form(kVersion + object_list(embedded_chunks + chunk("clas", text("other")) +
                                                        chunk("natv", {1})))},
        {"unterminated class", form(kVersion + object_list(chunk("kind", {0}) + chunk("clas", {'v', 'e'}) +
                                                            chunk("natv", {1})))},
        {"empty class", form(kVersion + object_list(chunk("kind", {0}) + chunk("clas", {0}) + chunk("natv", {1})))},
        {"inner zero in path", form(kVersion + object_list(chunk("kind", {1}) + chunk("clas", text("v")) +
                                                            chunk("link", {'/', 0, 'a', 0})))},
        {"chunk beyond its object", [&] {
             Bytes image = form(kVersion + object_list(embedded_chunks + chunk("natv", {1, 2})));
             // The native chunk is last and takes 10 bytes: id, size and two data bytes without a
             // pad. Its size field therefore starts 6 bytes before the end, and 100 reaches far
             // past the object.
             put32(image, image.size() - 6, 100); // the native chunk's size
             return image;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = DecodeContainerImage(c.image);
        EXPECT_FALSE(decoded.ok);
        // Some images hold a complete object before the damage, and even that one must not be
        // handed out.
        EXPECT_TRUE(decoded.objects.empty());
        EXPECT_FALSE(decoded.error.empty());
    }
}

class ContainerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/velmora-vcon-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static Bytes bytes_of(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The default-made second iterator marks the end of the stream. A file that cannot be
        // opened gives an empty result, not an error.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
};

TEST_F(ContainerFiles, WriteThenReadGivesTheObjectsBack)
{
    std::vector<StoredObject> const objects{embedded(5000, 300), linked("/s/c.wav", 0)};
    std::string const path = (m_dir / "doc.vcn").string();
    ASSERT_TRUE(container::WriteContainerFile(path, objects));
    auto const result = container::ReadContainerFile(path);
    // The decoded objects are compared only once the status shows that reading succeeded.
    ASSERT_EQ(result.status, container::ReadResult::Status::Ok);
    expect_same(result.decoded.objects, objects);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

TEST_F(ContainerFiles, AFailedWriteLeavesTheOldFile)
{
    std::string const path = (m_dir / "doc.vcn").string();
    std::vector<StoredObject> const first{embedded(10, 0)};
    ASSERT_TRUE(container::WriteContainerFile(path, first));
    // The bytes are compared, not the decoded objects, so even a rewrite that means the same would
    // be noticed.
    Bytes const before = bytes_of(path);

    // An object the file cannot hold writes nothing.
    std::vector<StoredObject> const bad{embedded(10, 0), linked("", 0)};
    // The first object is valid, so this also shows that the old file is untouched when encoding
    // fails partway through the list.
    EXPECT_FALSE(container::WriteContainerFile(path, bad));
    EXPECT_EQ(bytes_of(path), before);

    // A file without write permission is not replaced.
    ::chmod(path.c_str(), 0444);
    EXPECT_FALSE(container::WriteContainerFile(path, std::vector<StoredObject>{embedded(20, 0)}));
    EXPECT_EQ(bytes_of(path), before);
}

TEST_F(ContainerFiles, ReadTellsMissingFromDamaged)
{
    using Status = container::ReadResult::Status;
    EXPECT_EQ(container::ReadContainerFile((m_dir / "missing.vcn").string()).status, Status::CannotOpen);
    // A directory exists but cannot be read as a file, and it must be reported like a missing one,
    // not as damaged.
    EXPECT_EQ(container::ReadContainerFile(m_dir.string()).status, Status::CannotOpen);
    std::string const damaged = (m_dir / "damaged.vcn").string();
    std::ofstream(damaged, std::ios::binary) << "RIFF\x04\0\0\0WAVE";
    EXPECT_EQ(container::ReadContainerFile(damaged).status, Status::Malformed);
}

} // namespace
