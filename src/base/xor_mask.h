#pragma once
// XOR with a four-byte key repeated over the data: how WebSocket client frames and the game's
// frame bodies are masked. The same call masks and unmasks. Inline because it runs over every
// frame sent to a browser and every game frame watched.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vn {

// `phase` is the key position of data[0]: a piece that starts at byte n of a masked whole
// passes n.
inline void xorMask(char* data, size_t size, const uint8_t (&key)[4], size_t phase = 0) {
  // Eight bytes at a time: the key repeats every four, so the rotated 8-byte pattern lines up
  // with every 8-byte step.
  uint8_t pattern[8];
  for (size_t j = 0; j < 8; ++j) pattern[j] = key[(phase + j) % 4];
  uint64_t word;
  std::memcpy(&word, pattern, 8);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    v ^= word;
    std::memcpy(data + i, &v, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ pattern[i % 8]);
}

}  // namespace vn
