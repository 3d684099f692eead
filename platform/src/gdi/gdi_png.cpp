// PNG snapshots of bitmaps and the screen, PNG reading for reference images, and PNG
// images in memory for the desktop's clipboard.

#include "gdi_internal.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

using namespace platform::gdi::detail;

namespace {

// Writes any surface as 8-bit RGB, monochrome ones included. It reads the pixels in place without
// locking, so the caller must hold the lock until it returns.
bool write_surface(Surface const& surface, char const* path)
{
    if (!path)
        return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Also correct when either creation failed, since libpng accepts null pointers here.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    // Declared before setjmp on purpose: a jump back from libpng must not skip the construction or
    // destruction of a C++ object, and the vector is then released by the ordinary return.
    std::vector<png_byte> row(static_cast<std::size_t>(surface.width) * 3);
    // libpng reports errors by jumping back here, so a failure in any of the later png calls ends
    // in this cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        std::uint32_t const* in = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = GetRValue(in[x]);
            row[static_cast<std::size_t>(x) * 3 + 1] = GetGValue(in[x]);
            row[static_cast<std::size_t>(x) * 3 + 2] = GetBValue(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a failing fclose means the picture
    // was not fully written.
    return std::fclose(file) == 0;
}

// A bitmap of the surface's own size from 8-bit RGB rows; 0 when memory is short.
HBITMAP bitmap_from_rgb(std::vector<png_byte> const& pixels, int width, int height)
{
    // Taken here because DecodePng does its decoding without the lock; just the new surface and
    // the table entry need it.
    Lock lock{gdi_mutex()};
    auto surface = Surface::make(width, height, false, 0);
    if (!surface)
        return 0;
    for (int y = 0; y < height; ++y) {
        // Rows are packed with no padding, so pixels must hold width * height * 3 bytes. At a
        // width of 10, row 2 starts at byte 60.
        png_byte const* p = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        std::uint32_t* out = surface->row(y);
        for (int x = 0; x < width; ++x, p += 3)
            out[x] = RGB(p[0], p[1], p[2]);
    }
    BitmapData bitmap;
    bitmap.surface = std::move(surface);
    return add_object(std::move(bitmap));
}

// Pictures read from other programs stay below this many pixels (a 192 MiB image).
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 26;

} // namespace

namespace platform::gdi::detail {

// Produces 4 bytes per pixel, top row first. It fails for an unknown handle or when mask and image
// are missing or differ in size, and then leaves the output parameters untouched.
bool IconRgba(HICON handle, int& width, int& height, std::vector<std::uint8_t>& rgba)
{
    Lock lock{gdi_mutex()};
    auto* icon = find<IconData>(handle);
    if (!icon || !icon->mask || !icon->image || icon->mask->width != icon->image->width ||
        icon->mask->height != icon->image->height)
        return false;
    Surface const& mask = *icon->mask;
    Surface const& image = *icon->image;
    width = image.width;
    height = image.height;
    rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    std::uint8_t* out = rgba.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, out += 4) {
            std::uint32_t const colour = image.at(x, y) & 0xFFFFFF;
            // Mask set and colour black means transparent: the pixel keeps the zeros from assign.
            // Mask set with another colour has no equivalent in RGBA and comes out opaque in that
            // colour.
            if ((mask.at(x, y) & 0xFFFFFF) != 0 && colour == 0)
                continue;
            out[0] = GetRValue(colour);
            out[1] = GetGValue(colour);
            out[2] = GetBValue(colour);
            out[3] = 255;
        }
    }
    return true;
}

} // namespace platform::gdi::detail

namespace platform::gdi {

BOOL WriteIconPng(HICON icon, int scale, const char* path)
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // The cheap tests come first, so IconRgba runs only for usable arguments. It holds the lock
    // just while copying, and the scaling and file writing below work on that copy.
    if (!path || scale < 1 || scale > 64 || !IconRgba(icon, width, height, rgba))
        return FALSE;
    std::size_t const side = static_cast<std::size_t>(width) * static_cast<std::size_t>(scale);
    std::vector<png_byte> pixels(side * static_cast<std::size_t>(height) * static_cast<std::size_t>(scale) * 4);
    png_byte* p = pixels.data();
    // Enlarges by repeating pixels, without smoothing. At scale 3, output columns 0 to 2 come from
    // source column 0 and column 7 from 7 / 3 = 2.
    for (int y = 0; y < height * scale; ++y) {
        std::uint8_t const* row = rgba.data() + static_cast<std::size_t>(y / scale) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width * scale; ++x, p += 4)
            std::memcpy(p, row + static_cast<std::size_t>(x / scale) * 4, 4);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.format = PNG_FORMAT_RGBA;
    image.width = static_cast<png_uint_32>(width * scale);
    image.height = static_cast<png_uint_32>(height * scale);
    return png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr) ? TRUE : FALSE;
}

// On failure out is left empty, so old contents cannot pass for a new picture.
BOOL EncodePng(HBITMAP bitmap, std::vector<std::uint8_t>& out)
{
    out.clear();
    std::vector<png_byte> pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.format = PNG_FORMAT_RGB;
    {
        // The lock covers just the copying of the pixels; the slow compression runs after it is
        // released.
        Lock lock{gdi_mutex()};
        auto* data = find<BitmapData>(bitmap);
        if (!data || !data->surface)
            return FALSE;
        Surface const& surface = *data->surface;
        image.width = static_cast<png_uint_32>(surface.width);
        image.height = static_cast<png_uint_32>(surface.height);
        pixels.resize(static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height) * 3);
        png_byte* p = pixels.data();
        for (int y = 0; y < surface.height; ++y) {
            std::uint32_t const* in = surface.row(y);
            for (int x = 0; x < surface.width; ++x) {
                *p++ = GetRValue(in[x]);
                *p++ = GetGValue(in[x]);
                *p++ = GetBValue(in[x]);
            }
        }
    }
    png_alloc_size_t size = 0;
    // With no buffer, libpng only works out the size. The second call then writes into a buffer of
    // that size and sets size to the bytes written, to which out is finally trimmed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) || size == 0)
        return FALSE;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        out.clear();
        return FALSE;
    }
    out.resize(size);
    return TRUE;
}

HBITMAP DecodePng(const void* bytes, std::size_t size)
{
    // Eight bytes is the length of the PNG signature, so anything shorter cannot be a picture.
    if (!bytes || size < 8)
        return 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
        return 0;
    image.format = PNG_FORMAT_RGB;
    // The header has been read but no pixels, so an oversized picture is refused before its buffer
    // is allocated. The product is taken in 64 bits; 8192 * 8192 equals the pixel limit exactly
    // and would pass that last test.
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(kMaxBitmapSide) ||
        image.height > static_cast<png_uint_32>(kMaxBitmapSide) ||
        std::uint64_t{image.width} * image.height > kMaxDecodedPixels) {
        png_image_free(&image);
        return 0;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // A white background under transparent pixels, as a picture on paper.
    png_color const white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return 0;
    }
    return bitmap_from_rgb(pixels, static_cast<int>(image.width), static_cast<int>(image.height));
}

BOOL WritePng(HBITMAP bitmap, const char* path)
{
    // Held through the whole file write, because write_surface reads the live pixels and the
    // bitmap must not be deleted or redrawn meanwhile.
    Lock lock{gdi_mutex()};
    auto* data = find<BitmapData>(bitmap);
    return data && write_surface(*data->surface, path);
}

BOOL WriteScreenPng(const char* path)
{
    Lock lock{gdi_mutex()};
    return write_surface(screen_surface(), path);
}

HBITMAP ReadPng(const char* path)
{
    if (!path)
        return 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return 0;
    image.format = PNG_FORMAT_RGB;
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(kMaxBitmapSide) ||
        image.height > static_cast<png_uint_32>(kMaxBitmapSide)) {
        png_image_free(&image);
        return 0;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // With no background colour given, libpng blends transparent pixels onto what the buffer
    // holds. The vector starts at zero, so they come out over black, whereas DecodePng puts them
    // over white.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return 0;
    }
    // Locked only now, so that reading and decoding the file do not hold up other threads.
    Lock lock{gdi_mutex()};
    auto surface = Surface::make(static_cast<int>(image.width), static_cast<int>(image.height), false, 0);
    if (!surface)
        return 0;
    for (int y = 0; y < surface->height; ++y)
        for (int x = 0; x < surface->width; ++x) {
            png_byte const* p =
                pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
            surface->row(y)[x] = RGB(p[0], p[1], p[2]);
        }
    BitmapData bitmap;
    bitmap.surface = std::move(surface);
    return add_object(std::move(bitmap));
}

} // namespace platform::gdi
