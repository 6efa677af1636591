/*
 * Converts between PNG or JPEG data and an Image holding four bytes per pixel in the order red,
 * green, blue, alpha. Decoding chooses the format by the leading bytes, fills a plain pixel struct
 * through a helper and hands it to Image::make, which has the last say on size and alpha. An error
 * in either library jumps back to the setjmp at the top of readPng, writePng, readJpeg or
 * writeJpeg, which then returns false. The calling method owns the library structs and destroys
 * them after success and failure alike, and a failed conversion gives an empty optional.
 */
#include "platform/Image.h"

// libpng and libjpeg report errors by longjmp. Each call sequence that may jump lives in a
// function of its own whose frame holds no C++ object with a destructor; the objects it fills
// belong to the caller's frame.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace qv::platform {
namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kMaxPngChunk = 8 * 1024 * 1024;
// 536870912 still fits a 32-bit long, the type of the libjpeg field it is stored in.
constexpr long kMaxJpegWorkMemory = 512L * 1024 * 1024;

// The 64-bit parameters keep the product from overflowing, as two 32-bit sides multiply to less
// than 2^64. A side of zero passes, so the readers test for it separately.
bool withinLimits(uint64_t width, uint64_t height) {
    return width <= Image::kMaxSide && height <= Image::kMaxSide && width * height <= Image::kMaxPixels;
}

// ---- PNG

struct PngInput {
    const Bytes* data;
    // Never exceeds the size of the data, which keeps the subtraction in pngRead from wrapping.
    std::size_t position;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the position, so a huge length cannot wrap.
    // With 100 bytes and position 96, a request for 8 fails because only 4 remain. png_error does
    // not return, so the copy runs only for a range inside the data.
    if (length > input->data->size() - input->position) png_error(png, "truncated");
    std::memcpy(out, input->data->data() + input->position, length);
    input->position += length;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush. The function still has to exist, because
// libpng replaces a null one with its stdio flush, which would take the Bytes for a FILE.
void pngFlush(png_structp) {}

// libpng requires that its error handler not return; the jump lands in readPng or writePng.
[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngIgnore(png_structp, png_const_charp) {}

struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    Bytes pixels;
    // Pointers into `pixels`, which must not be resized once they are set.
    std::vector<png_bytep> rows;
};

bool readPng(png_structp png, png_infop info, PngPixels& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Both limits must be in place before png_read_info, which already parses the header and the
    // chunks ahead of the image data.
    png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
    png_set_chunk_malloc_max(png, kMaxPngChunk);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // The limits given to libpng hold for each side alone; this also bounds the product before the
    // pixel buffer is allocated.
    if (width == 0 || height == 0 || !withinLimits(width, height)) return false;
    out.alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    // From here the transforms turn every colour type and depth into 8-bit RGBA. Expanding
    // resolves palettes, small grey depths and tRNS transparency, and the filler adds 0xFF only
    // where no alpha channel exists.
    png_set_expand(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below assume exactly four bytes per pixel, 400 for a width of 100. A longer
    // row would be written past its place.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) return false;

    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    out.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) out.rows[y] = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, out.rows.data());
    return true;
}

bool writePng(png_structp png, png_infop info, const Image& image, std::vector<png_bytep>& rows, Bytes& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // An opaque image is stored as RGB, three bytes per pixel, though memory holds four. The
    // filler call after the header makes libpng skip the fourth.
    png_set_IHDR(png, info, image.width(), image.height(), 8,
                 image.hasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!image.hasAlpha()) png_set_filler(png, 0, PNG_FILLER_AFTER);  // leave out the skipped byte
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

// ---- JPEG

struct JpegErrors {
    // Must stay the first member: libjpeg knows only the address of the manager, and jpegFail
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's default handler, which would end the process.
[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegQuiet(j_common_ptr) {}

void jpegQuietMessage(j_common_ptr, int) {}

void installErrors(JpegErrors& errors) {
    // Fills in every handler, so the replacements have to come after it.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.output_message = jpegQuiet;
    errors.manager.emit_message = jpegQuietMessage;
}

struct JpegPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes pixels;
};

bool readJpeg(jpeg_decompress_struct& info, JpegErrors& errors, const Bytes& data, JpegPixels& out) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    // Only possible after the create call, which sets up `mem`.
    info.mem->max_memory_to_use = kMaxJpegWorkMemory;
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (info.image_width == 0 || info.image_height == 0 || !withinLimits(info.image_width, info.image_height)) return false;
    // Has to come after the header is read, which sets a default colour space, and before
    // decompression starts.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || info.output_width != info.image_width || info.output_height != info.image_height) {
        return false;
    }
    out.width = info.output_width;
    out.height = info.output_height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Each call to jpeg_read_scanlines moves output_scanline on by the rows it delivered, which
    // also selects the target row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool writeJpeg(jpeg_compress_struct& info, JpegErrors& errors, const Image& image, int quality, unsigned char** buffer,
               unsigned long* size) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = image.width();
    info.image_height = image.height();
    // Describes the pixels as they lie in memory. The colour space must be set before
    // jpeg_set_defaults, which derives its settings from it. JPEG has no alpha, so the fourth byte
    // is not stored.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        auto row = const_cast<JSAMPROW>(image.pixelAt(0, info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::optional<Image> Image::make(uint32_t width, uint32_t height, Bytes pixels, double scale, Alpha alpha) {
    // The size must match exactly: 2 by 3 pixels need 24 bytes, and 23 or 25 are refused.
    if (!withinLimits(width, height) || pixels.size() != static_cast<std::size_t>(width) * height * 4) {
        return std::nullopt;
    }
    if (alpha == Alpha::none) {
        // Makes bytes 3, 7, 11 and so on opaque, so an image without alpha never carries stray
        // values there.
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    }
    Image image;
    image.width_ = width;
    image.height_ = height;
    image.pixels_ = std::move(pixels);
    image.scale_ = scale;
    image.alpha_ = alpha;
    return image;
}

std::optional<Image> Image::decode(const Bytes& data) {
    if (data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return decodePng(data);
    }
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return decodeJpeg(data);
    return std::nullopt;
}

std::optional<Image> Image::decodePng(const Bytes& data) {
    // The length is tested first because png_sig_cmp reads all eight bytes.
    if (data.size() < sizeof kPngSignature || png_sig_cmp(data.data(), 0, sizeof kPngSignature) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngIgnore);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    PngInput input{&data, 0};
    png_set_read_fn(png, &input, pngRead);
    PngPixels decoded;
    bool ok = readPng(png, info, decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::nullopt;
    return make(decoded.width, decoded.height, std::move(decoded.pixels), 1.0,
                decoded.alpha ? Alpha::present : Alpha::none);
}

std::optional<Image> Image::decodeJpeg(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    // Zeroed so that jpeg_destroy_decompress finds nothing to release if creation itself failed.
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    installErrors(errors);
    // Must be set before readJpeg, as creating the struct can already report an error through it.
    info.err = &errors.manager;
    JpegPixels decoded;
    bool ok = readJpeg(info, errors, data, decoded);
    jpeg_destroy_decompress(&info);
    if (!ok) return std::nullopt;
    return make(decoded.width, decoded.height, std::move(decoded.pixels), 1.0, Alpha::none);
}

std::optional<Bytes> Image::pngData() const {
    if (isEmpty()) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngIgnore);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    // Built here and not in writePng, whose frame may be left by a jump and so must not own a
    // vector.
    std::vector<png_bytep> rows(height_);
    for (uint32_t y = 0; y < height_; ++y) rows[y] = const_cast<png_bytep>(pixelAt(0, y));  // read only
    Bytes out;
    bool ok = writePng(png, info, *this, rows, out);
    png_destroy_write_struct(&png, &info);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<Bytes> Image::jpegData(double quality) const {
    if (isEmpty()) return std::nullopt;
    if (!(quality > 0.0)) quality = 0.0;  // NaN as well
    if (quality > 1.0) quality = 1.0;
    // Adding 0.5 rounds to the nearest whole number: 0.856 gives 86.1 and so 86. The clamping
    // above keeps the result within 0 to 100.
    int percent = static_cast<int>(quality * 100.0 + 0.5);
    jpeg_compress_struct info{};
    JpegErrors errors{};
    installErrors(errors);
    info.err = &errors.manager;
    // Starting from null makes jpeg_mem_dest allocate the buffer with malloc, hence the std::free
    // once the bytes are copied.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = writeJpeg(info, errors, *this, percent, &buffer, &size);
    jpeg_destroy_compress(&info);
    std::optional<Bytes> out;
    if (ok && buffer) out = Bytes(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace qv::platform
