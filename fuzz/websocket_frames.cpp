// Everything a peer sends on a DevTools socket goes through the frame reader, in whatever
// pieces the reads deliver. Besides not crashing, it must take the same frames whether the
// bytes come all at once or one by one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdp/websocket_frames.h"

namespace {

struct Taken {
  int kind;
  std::string payload;
  bool operator==(const Taken&) const = default;
};

// What the reader takes when the bytes arrive in pieces of `piece`, and whether it refused them.
std::pair<std::vector<Taken>, bool> readAll(const std::string& stream, size_t piece) {
  vn::cdp::FrameReader reader;
  std::vector<Taken> out;
  std::string buffer;
  for (size_t at = 0; at < stream.size(); at += piece) {
    buffer.append(stream, at, piece);
    for (;;) {
      auto step = reader.next(std::span<char>(buffer.data(), buffer.size()));
      if (!step) return {out, false};
      if (step->consumed > buffer.size()) std::abort();
      std::string payload(step->payload);
      buffer.erase(0, step->consumed);
      if (!step->kind) break;
      out.push_back({static_cast<int>(*step->kind), std::move(payload)});
    }
  }
  return {out, true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string stream(reinterpret_cast<const char*>(data), size);
  auto whole = readAll(stream, stream.size() ? stream.size() : 1);
  auto bytewise = readAll(stream, 1);
  if (whole != bytewise) std::abort();
  return 0;
}
