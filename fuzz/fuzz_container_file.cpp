// Reads the input as a container document. A refused image must say why and yield no
// objects; an accepted one must write back and read again to the same objects, so the
// reader never accepts what the writer could not have made, short of skipped chunks.

#include "container/container_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_container_file: %s\n", what);
    std::abort();
}

bool same(const container::StoredObject& a, const container::StoredObject& b)
{
    return a.kind == b.kind && a.class_name == b.class_name && a.link_path == b.link_path && a.native == b.native &&
        a.picture == b.picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    container::DecodeResult const decoded = container::DecodeContainerImage({input, size});
    if (!decoded.ok) {
        if (!decoded.objects.empty())
            fault("a refused image yields objects");
        if (decoded.error.empty())
            fault("a refused image without a reason");
        if (decoded.offset > size)
            fault("a refusal placed beyond the image");
        return 0;
    }
    std::vector<std::uint8_t> const image = container::EncodeContainerImage(decoded.objects);
    if (image.empty())
        fault("accepted objects that the writer cannot store");
    container::DecodeResult const again = container::DecodeContainerImage(image);
    if (!again.ok || again.objects.size() != decoded.objects.size())
        fault("a written image does not read back");
    for (std::size_t i = 0; i < again.objects.size(); ++i) {
        if (!same(again.objects[i], decoded.objects[i]))
            fault("a written image reads back with other objects");
    }
    return 0;
}
