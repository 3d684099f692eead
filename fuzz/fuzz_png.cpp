// PNG images from other programs (the desktop's clipboard offers pictures as image/png):
// whatever the decoder accepts becomes a bitmap of at most 64 million pixels, encodes
// again, and decodes to the same size; every block and object is gone afterwards.

#include "platform/gdi.h"
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::size_t const objects_before = [] {
        GetStockObject(WHITE_BRUSH); // the stock objects exist from the first call on
        return platform::gdi::test::LiveObjectCount();
    }();
    std::size_t const blocks_before = platform::test::LiveBlockCount();
    if (size > (1u << 22))
        return 0;
    // A heap copy, so that a read past the input is caught at its very end.
    std::vector<std::uint8_t> const input(data, data + size);
    HBITMAP const bitmap = platform::gdi::DecodePng(input.data(), input.size());
    if (bitmap) {
        BITMAP info{};
        check(GetObject(bitmap, sizeof info, &info) != 0);
        check(info.bmWidth > 0 && info.bmHeight > 0);
        check(std::uint64_t(info.bmWidth) * std::uint64_t(info.bmHeight) <= (std::uint64_t{1} << 26));
        // Small pictures make the round trip; large ones would only make the run slow.
        if (std::uint64_t(info.bmWidth) * std::uint64_t(info.bmHeight) <= (1u << 16)) {
            std::vector<std::uint8_t> png;
            check(platform::gdi::EncodePng(bitmap, png));
            HBITMAP const again = platform::gdi::DecodePng(png.data(), png.size());
            check(again != 0);
            BITMAP second{};
            GetObject(again, sizeof second, &second);
            check(second.bmWidth == info.bmWidth && second.bmHeight == info.bmHeight);
            DeleteObject(again);
        }
        DeleteObject(bitmap);
    }
    check(platform::gdi::test::LiveObjectCount() == objects_before);
    check(platform::test::LiveBlockCount() == blocks_before);
    return 0;
}
