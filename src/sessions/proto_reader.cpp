#include "sessions/proto_reader.h"

namespace vn::sessions {

namespace {

constexpr size_t kMaxVarintBytes = 10;

// Reads a little-endian base-128 varint at pos; nullopt when it runs past the end or over
// ten bytes.
std::optional<std::uint64_t> readVarint(ByteSpan in, size_t& pos) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < kMaxVarintBytes && pos < in.size(); ++i) {
    std::uint8_t b = in[pos++];
    value |= std::uint64_t(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

bool skip(ByteSpan in, size_t& pos, std::uint64_t n) {
  if (n > in.size() - pos) return false;
  pos += static_cast<size_t>(n);
  return true;
}

enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// Walks the fields until `visit` (field number, wire type, varint value or content) says
// stop; returns whether it stopped on a field.
template <class Visit>
bool walk(ByteSpan in, Visit visit) {
  size_t pos = 0;
  while (pos < in.size()) {
    auto key = readVarint(in, pos);
    if (!key) return false;
    const std::uint64_t field = *key >> 3;
    switch (*key & 7) {
      case kVarint: {
        auto v = readVarint(in, pos);
        if (!v) return false;
        if (visit(field, kVarint, *v, ByteSpan{})) return true;
        break;
      }
      case kFixed64:
        if (!skip(in, pos, 8)) return false;
        break;
      case kLengthDelimited: {
        auto len = readVarint(in, pos);
        size_t start = pos;
        if (!len || !skip(in, pos, *len)) return false;
        if (visit(field, kLengthDelimited, 0, in.subspan(start, pos - start))) return true;
        break;
      }
      case kFixed32:
        if (!skip(in, pos, 4)) return false;
        break;
      default:  // groups (3, 4) and the unassigned 6, 7
        return false;
    }
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> pbIntField(ByteSpan message, std::uint64_t n) {
  std::optional<std::uint64_t> found;
  walk(message, [&](std::uint64_t field, std::uint64_t wire, std::uint64_t value, ByteSpan) {
    if (field != n || wire != kVarint) return false;
    found = value;
    return true;
  });
  return found;
}

std::optional<ByteSpan> pbBytesField(ByteSpan message, std::uint64_t n) {
  std::optional<ByteSpan> found;
  walk(message, [&](std::uint64_t field, std::uint64_t wire, std::uint64_t, ByteSpan content) {
    if (field != n || wire != kLengthDelimited) return false;
    found = content;
    return true;
  });
  return found;
}

}  // namespace vn::sessions
