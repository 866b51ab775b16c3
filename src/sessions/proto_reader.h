#pragma once
// Just enough protobuf wire-format reading to pull a status out of the game's login answer.
// Every read is bounds-checked: the bytes come straight from the game server.
#include <cstdint>
#include <optional>
#include <span>

namespace vn::sessions {

using ByteSpan = std::span<const std::uint8_t>;

// Value of the first varint (wire type 0) field numbered n.
std::optional<std::uint64_t> pbIntField(ByteSpan message, std::uint64_t n);
// Content of the first length-delimited (wire type 2) field numbered n; a view into message.
std::optional<ByteSpan> pbBytesField(ByteSpan message, std::uint64_t n);

}  // namespace vn::sessions
