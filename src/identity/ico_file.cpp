/*
 * Builds and parses ICO containers held in memory as byte strings. The layout is a 6-byte header,
 * one 16-byte directory entry per image, then the images back to back. BuildICO decodes one
 * picture and hands its PNG renderings to writeIco; readIco walks the directory and copies each
 * image out undecoded.
 */
#include "identity/ico_file.h"

#include <cstdint>

#include "identity/picture_codec.h"
#include "identity/resize.h"

namespace vn::identity {

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8 & 0xff));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
uint32_t get16(std::string_view in, size_t at) {
  // char may be signed: without the uint8_t cast a byte such as 0xF0 would sign-extend and set the
  // higher bits.
  return static_cast<uint8_t>(in[at]) | static_cast<uint32_t>(static_cast<uint8_t>(in[at + 1])) << 8;
}
uint32_t get32(std::string_view in, size_t at) { return get16(in, at) | get16(in, at + 2) << 16; }

}  // namespace

std::string writeIco(const std::vector<IcoEntry>& entries) {
  std::string out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, static_cast<uint32_t>(entries.size()));
  // The first image starts right after the directory, with six entries at 6 + 16 * 6 = 102. Each
  // entry moves the offset on by its own size, so the images must follow in entry order.
  uint32_t offset = static_cast<uint32_t>(kHeaderBytes + kEntryBytes * entries.size());
  for (const auto& e : entries) {
    const auto side = static_cast<char>(e.size >= 256 ? 0 : e.size);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // colour count
    out.push_back(0);  // reserved
    put16(out, 1);     // planes
    put16(out, 32);    // bits per pixel
    put32(out, static_cast<uint32_t>(e.png.size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(e.png.size());
  }
  for (const auto& e : entries) out += e.png;
  return out;
}

Result<std::string> BuildICO(std::string_view raw) {
  auto picture = decodePicture(raw);
  if (!picture) return fail(picture.error());
  std::vector<IcoEntry> entries;
  for (int size : kIcoSizes) {
    auto png = encodePng(resizeImage(*picture, size, size));
    if (!png) return fail(png.error());
    entries.push_back({size, std::move(*png)});
  }
  return writeIco(entries);
}

Result<std::vector<IcoEntry>> readIco(std::string_view ico) {
  // The length is tested first, as get16 indexes without a bounds check.
  if (ico.size() < kHeaderBytes || get16(ico, 0) != 0 || get16(ico, 2) != 1) return fail("不是图标文件");
  const size_t count = get16(ico, 4);
  if (ico.size() < kHeaderBytes + kEntryBytes * count) return fail("图标文件不完整");
  std::vector<IcoEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeaderBytes + kEntryBytes * i;
    const int side = static_cast<uint8_t>(ico[at]);
    const size_t size = get32(ico, at + 8), offset = get32(ico, at + 12);
    // Testing offset first keeps the subtraction from wrapping, and offset + size, which could
    // overflow a 32-bit size_t, is not formed.
    if (offset > ico.size() || size > ico.size() - offset) return fail("图标文件不完整");
    entries.push_back({side == 0 ? 256 : side, std::string(ico.substr(offset, size))});
  }
  return entries;
}

}  // namespace vn::identity
