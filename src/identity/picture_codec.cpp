/*
 * Turns PNG or JPEG bytes into premultiplied RGBA and writes such pictures back out as PNG.
 * decodePicture picks the decoder by the leading bytes, not by a name or a declared type, and both
 * decoders check the header's size before they allocate pixels. Failures inside libpng and libjpeg
 * come back to the caller as Result errors.
 */
#include "identity/picture_codec.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace vn::identity {

namespace {

// Bytes shorter than the prefix just compare unequal, because substr clamps its length.
bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The limit itself is allowed: 4096x1 passes and 4097x1 is refused.
Result<void> checkSize(long width, long height) {
  if (width <= 0 || height <= 0) return failf("图片尺寸无效：{}x{}", width, height);
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return failf("图片太大：{}x{}（上限 {}x{}）", width, height, kMaxPictureSide, kMaxPictureSide);
  }
  return {};
}

void premultiplyAll(Picture& p) {
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    const uint8_t a = p.pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) p.pixels[i + c] = premultiply(p.pixels[i + c], a);
  }
}

Result<Picture> decodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The destructor runs on each return below, so a refusal after the header was read, such as one
  // for the size, still frees what libpng holds for the image.
  struct Release {
    png_image* image;
    ~Release() { png_image_free(image); }
  } release{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return failf("PNG 解码失败: {}", image.message);
  }
  if (auto ok = checkSize(image.width, image.height); !ok) return fail(ok.error());
  image.format = PNG_FORMAT_RGBA;
  Picture p = Picture::blank(static_cast<int>(image.width), static_cast<int>(image.height));
  // A row stride of 0 means tightly packed rows, which is how Picture lays them out. No background
  // colour is needed because the format keeps the alpha channel.
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
    return failf("PNG 解码失败: {}", image.message);
  }
  premultiplyAll(p);
  return p;
}

// libjpeg reports errors through a callback that must not return; it jumps back to the decode
// call instead. Only plain C objects live between setjmp and longjmp.
struct JpegErrors {
  // Must stay the first member: jpegFail casts libjpeg's pointer to this base back to the whole
  // JpegErrors.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// 0 on success, 1 on a decoding error, 2 when the picture is too large (width and height set).
int decodeJpegInto(std::string_view bytes, Picture* out, JpegErrors* errors, long* width, long* height) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = jpegFail;
  errors->message[0] = 0;
  // The jump target has to be set before the first libjpeg call that can fail. A jump from
  // jpegFail lands here with 1, and the unfinished decoder is released before returning.
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&info);
    return 1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  *width = info.image_width;
  *height = info.image_height;
  if (*width <= 0 || *height <= 0 || *width > kMaxPictureSide || *height > kMaxPictureSide) {
    jpeg_destroy_decompress(&info);
    return 2;
  }
  // This libjpeg-turbo format sets the fourth byte to 255, so each pixel is opaque and needs no
  // premultiplying afterwards.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->pixels.resize(static_cast<size_t>(out->width) * out->height * 4);
  // libjpeg advances output_scanline by the rows it delivered, so it serves both as the loop
  // counter and as the index of the next row to fill.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

Result<Picture> decodeJpeg(std::string_view bytes) {
  Picture p;
  auto errors = std::make_unique<JpegErrors>();
  long width = 0, height = 0;
  switch (decodeJpegInto(bytes, &p, errors.get(), &width, &height)) {
    case 0:
      return p;  // opaque: premultiplied already
    case 2:
      // Code 2 is returned under the same limits that checkSize tests, so this call is certain to
      // fail and is made for its message.
      return fail(checkSize(width, height).error());
    default:
      return failf("JPEG 解码失败: {}", errors->message);
  }
}

}  // namespace

Result<Picture> decodePicture(std::string_view bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return decodePng(bytes);
  if (startsWith(bytes, "\xff\xd8\xff")) return decodeJpeg(bytes);
  return fail("图片格式不支持（只认 PNG 和 JPEG）");
}

Result<std::string> encodePng(const Picture& picture) {
  if (picture.empty()) return fail("PNG 编码失败: 图片没有像素");
  std::vector<uint8_t> straight(picture.pixels);
  for (size_t i = 0; i < straight.size(); i += 4) {
    const uint8_t a = straight[i + 3];
    for (size_t c = 0; c < 3; ++c) straight[i + c] = unpremultiply(straight[i + c], a);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the number of bytes needed in size; the second call
  // does the writing.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) {
    return failf("PNG 编码失败: {}", image.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr)) {
    return failf("PNG 编码失败: {}", image.message);
  }
  // The second call updates size to the bytes it wrote, and the string is cut to that.
  out.resize(size);
  return out;
}

}  // namespace vn::identity
