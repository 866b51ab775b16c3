/*
 * Checks the way from a DevTools event to a decoded game message. An event's parameters yield the
 * bytes of a binary message; decoding reads three big-endian 32-bit numbers (command, sequence,
 * length) and keeps the masked body after them. Unmasking depends on the sequence number and
 * uncovers a format byte followed by the payload, which is kept as text when it is valid JSON.
 * Expected bytes come from the helpers gameMessage and plainMask, so the production masking is
 * compared with a separate, plain one.
 */
#include "wsmon/frame.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wsmon/frame_event.h"
#include "wsmon/json_text.h"
#include "base/strings.h"
#include "wsmon/game_messages.h"

namespace vn::wsmon {
namespace {

using testing::frameEventParams;
using testing::gameMessage;
using testing::gameMessageWithLength;
using testing::plainMask;

TEST(Frame, DecodesTheDocumentedExample) {
  // The explicit length of 15 is needed because the text starts with a zero byte, where a plain
  // literal would end. It is 12 bytes of header and 3 of body.
  const std::string bytes("\x00\x00\x00\x05\x00\x00\x00\x07\x00\x00\x00\x03\x01\x7A\x7C", 15);
  auto f = decodeFrame(bytes, kDirIn, 1234);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Dir, "in");
  EXPECT_EQ(f->Cmd, 5);
  EXPECT_EQ(f->Seq, 7);
  EXPECT_EQ(f->Len, 3);
  EXPECT_EQ(f->Format, 0);
  EXPECT_EQ(f->At, 1234);
  EXPECT_EQ(f->Raw, bytes.substr(12));
  // The sequence 7 turns 01 7A 7C into 00 7B 7D: format 0, then the two characters of an empty
  // JSON object.
  EXPECT_EQ(f->unmaskedBody(), std::string("\x00\x7B\x7D", 3));
  auto json = f->parseJSON();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, nlohmann::json::object());
}

TEST(Frame, DecodesHeaderAndBodyCases) {
  const std::string kJson = R"({"kick":true,"reason":"另一设备登录"})";
  struct Case {
    const char* name;
    std::string message;
    bool recorded;
    int32_t cmd, seq, len;
    int format;
    std::string json;     // expected JSON text; empty = absent
    size_t rawSize;
  };
  const std::string proto = std::string("\x08\x96\x01\x12\x03\x61\x62\x63", 8);
  // The length in the header counts the format byte, hence size() + 1. Under 12 bytes nothing is
  // recorded; a length that is negative or larger than what arrived keeps the header fields but
  // leaves the body empty, and surplus bytes are cut off. The smallest 32-bit number is written as
  // a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {"eleven bytes", gameMessage(5, 7, 0, "{}").substr(0, 11), false, 0, 0, 0, 0, "", 0},
      {"json body", gameMessage(10007, 99, 0, kJson), true, 10007, 99, int32_t(kJson.size() + 1), 0, kJson,
       kJson.size() + 1},
      {"body shorter than its length", gameMessageWithLength(5, 7, 10, "\x00{}"), true, 5, 7, 10, 0, "", 0},
      {"invalid json", gameMessage(1, 3, 0, "{\"a\":"), true, 1, 3, 6, 0, "", 6},
      {"format byte only", gameMessage(1, 3, 0, ""), true, 1, 3, 1, 0, "", 1},
      {"protobuf body", gameMessage(13001, 12, 1, proto), true, 13001, 12, int32_t(proto.size() + 1), 1, "",
       proto.size() + 1},
      {"no body", gameMessageWithLength(2, 0, 0, ""), true, 2, 0, 0, 0, "", 0},
      {"negative length", gameMessageWithLength(2, 1, -4, "\x00{}"), true, 2, 1, -4, 0, "", 0},
      {"bytes beyond the body", gameMessage(0, 1, 0, "[1]") + plainMask("trailing", 1), true, 0, 1, 4, 0, "[1]",
       4},
      {"negative ids", gameMessage(-1, -2147483647 - 1, 0, "7"), true, -1, -2147483647 - 1, 2, 0, "7", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = decodeFrame(c.message, kDirOut, 5);
    ASSERT_EQ(f.has_value(), c.recorded);
    if (!f) continue;
    EXPECT_EQ(f->Dir, "out");
    EXPECT_EQ(f->Cmd, c.cmd);
    EXPECT_EQ(f->Seq, c.seq);
    EXPECT_EQ(f->Len, c.len);
    EXPECT_EQ(f->Format, c.format);
    EXPECT_EQ(f->JSON, c.json);
    ASSERT_EQ(f->Raw.size(), c.rawSize);
    // Raw is the body as it travelled, still masked.
    EXPECT_EQ(f->Raw, c.message.substr(12, c.rawSize));
    // Masking the unmasked body again must restore what travelled, which checks the round trip for
    // protobuf and invalid JSON as well.
    if (!f->Raw.empty()) EXPECT_EQ(plainMask(f->unmaskedBody(), f->Seq), f->Raw);
  }
}

// The mask of a byte depends on its position in the body, not in the piece handed over. Pieces
// starting at 0 to 9 with lengths around eight must therefore equal the same slice of the body
// masked in one go.
TEST(Frame, MaskMatchesTheBytewiseRuleAtAnyOffsetAndLength) {
  std::string data;
  for (int i = 0; i < 41; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  // The negative numbers and the bytes above 0x7F would expose a sign extension when the sequence
  // is split into bytes.
  for (int32_t seq : {0, 7, -1, 0x12345678, static_cast<int32_t>(0x80FE0102)}) {
    const std::string expected = plainMask(data, seq);
    for (size_t from = 0; from <= 9; ++from) {
      for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), data.size() - from}) {
        std::string part = data.substr(from, len);
        applyMask(part.data(), part.size(), seq, from);
        ASSERT_EQ(part, expected.substr(from, len)) << "seq " << seq << " from " << from << " len " << len;
      }
    }
  }
}

// The parser itself is the reference, so no expected answers are listed. A text that passed the
// check but failed to parse would reach consumers as JSON they cannot read.
TEST(Frame, JsonCheckAgreesWithTheParserConsumersUse) {
  // Nesting 3000 deep shows that the check has no depth limit the parser lacks.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  const std::string inputs[] = {
      "{}", " [1, 2.5e3, -0, true, null, \"x\"]\n", "\"\\u00e9\\ud83d\\ude00\"", "18446744073709551616",
      "123456789012345678901234567890", "1e400", "-1e-400", "\"\\ud800\"", "\"\\udc00x\"", "\"\xff\"",
      std::string("\"a\x00b\"", 5), "{\"a\":1,}", "[1] [2]", "", "   ", "01", "{\"a\" 1}", "nul", deep,
      "\"\xe6\x88\x91\"", "{\"a\":{\"b\":[{}]}}",
  };
  for (const std::string& in : inputs) {
    // Cut to 60 characters, since the deep input alone is 6000 long.
    EXPECT_EQ(isJsonText(in), nlohmann::json::accept(in)) << vn::quote(in.substr(0, 60));
  }
}

TEST(FrameEvent, ReadsOnlyBinaryMessagesOfWellFormedParams) {
  const std::string message = gameMessage(5, 7, 0, "{}");
  const std::string b64 = base64::encode(message);
  struct Case {
    const char* name;
    std::string params;
    bool accepted;
  };
  // The opcode has to be the integer 2, the WebSocket code for binary; 2.5 or a quoted 2 is
  // refused rather than converted. AAA fails because its base64 padding is absent.
  const Case cases[] = {
      {"binary", frameEventParams(message), true},
      {"members in another order", R"({"response":{"payloadData":")" + b64 + R"(","opcode":2},"requestId":"1"})", true},
      {"text message", frameEventParams("hello", 1), false},
      {"opcode missing", R"({"response":{"payloadData":")" + b64 + R"("}})", false},
      {"opcode as text", R"({"response":{"opcode":"2","payloadData":")" + b64 + R"("}})", false},
      {"opcode fractional", R"({"response":{"opcode":2.5,"payloadData":")" + b64 + R"("}})", false},
      {"payload missing", R"({"response":{"opcode":2}})", false},
      {"payload not base64", R"({"response":{"opcode":2,"payloadData":"AAA*"}})", false},
      {"payload unpadded", R"({"response":{"opcode":2,"payloadData":"AAA"}})", false},
      {"response null", R"({"response":null})", false},
      {"response missing", R"({"requestId":"1"})", false},
      {"params an array", "[1,2]", false},
      {"params cut short", frameEventParams(message).substr(0, 40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so an accepted message has to replace the old content and not append to
    // it.
    std::string out = "stale";
    ASSERT_EQ(binaryMessageOf(c.params, out), c.accepted);
    if (c.accepted) EXPECT_EQ(out, message);
  }
}

}  // namespace
}  // namespace vn::wsmon
