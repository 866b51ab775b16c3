/*
 * Decodes single protocol messages and checks the fields, the raw slices for result and params,
 * and the classification as reply or event. A message that is not valid JSON, or has a known
 * member of the wrong type, yields nullopt. Accepted slices are also compared with what a full
 * JSON parser finds, so a slice cut at the wrong brace would be noticed.
 */
#include "cdp/incoming.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vn::cdp {
namespace {

struct Decoded {
  int64_t id = 0;
  std::string method;
  std::string result;
  std::string params;
  // Also tells whether an error object is expected at all: an empty object gives code 0, whereas a
  // null or missing error gives no value.
  std::optional<int64_t> errorCode;
  std::string errorMessage;
};

struct DecodeCase {
  std::string text;
  std::optional<Decoded> expected;  // nullopt: the message is skipped
};

TEST(DecodeIncoming, RepliesEventsAndErrors) {
  const std::vector<DecodeCase> cases = {
      {R"({"id":7,"result":{"x":[1,{"y":"}"}]}})", Decoded{7, "", R"({"x":[1,{"y":"}"}]})", "", {}, ""}},
      {R"({"method":"Network.webSocketFrameReceived","params":{"requestId":"1.2","response":{"opcode":2,"payloadData":"AQID"}}})",
       Decoded{0, "Network.webSocketFrameReceived", "",
               R"({"requestId":"1.2","response":{"opcode":2,"payloadData":"AQID"}})", {}, ""}},
      {R"({"id":3,"error":{"code":-32601,"message":"'Foo.bar' wasn't found","data":{"x":1}}})",
       Decoded{3, "", "", "", -32601, "'Foo.bar' wasn't found"}},
      {R"({"id":4,"error":{}})", Decoded{4, "", "", "", 0, ""}},
      {R"({"id":5,"result":{},"error":null})", Decoded{5, "", "{}", "", {}, ""}},
      {R"({"id":null,"method":null,"result":null,"params":null})", Decoded{0, "", "null", "null", {}, ""}},
      {R"( { "\u0069d" : 6 , "method" : "A\u002eb" } )", Decoded{6, "A.b", "", "", {}, ""}},
      {R"({"id":1,"id":2})", Decoded{2, "", "", "", {}, ""}},
      {R"({"id":-9,"sessionId":"S","extra":[{"a":[]},"\"}"]})", Decoded{-9, "", "", "", {}, ""}},
      {R"({"id":9223372036854775807})", Decoded{INT64_MAX, "", "", "", {}, ""}},
      {"{}", Decoded{}},
      // skipped: not JSON, or a known member of the wrong type
      {R"({"id":1)", std::nullopt},
      {R"({"id":"1"})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"({"id":1e2})", std::nullopt},
      {R"({"id":9223372036854775808})", std::nullopt},
      {R"({"method":5})", std::nullopt},
      {R"({"error":5})", std::nullopt},
      {R"({"id":1,"error":{"code":"x"}})", std::nullopt},
      {R"({"id":1,"error":{"message":1}})", std::nullopt},
      {R"({"id":1,"params":{"a":}})", std::nullopt},
      {R"({"id":1} trailing)", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"("text")", std::nullopt},
      {std::string("\x00\x01\x02", 3), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = decodeIncoming(c.text);
    ASSERT_EQ(in.has_value(), c.expected.has_value());
    // A skipped message has no fields to compare, and reading them through the empty optional
    // would be undefined.
    if (!in) continue;
    EXPECT_EQ(in->id, c.expected->id);
    EXPECT_EQ(in->method, c.expected->method);
    EXPECT_EQ(in->result, c.expected->result);
    EXPECT_EQ(in->params, c.expected->params);
    // Must hold before the code is compared, because both optionals are dereferenced below.
    ASSERT_EQ(in->error.has_value(), c.expected->errorCode.has_value());
    if (in->error) {
      EXPECT_EQ(in->error->Code, *c.expected->errorCode);
      EXPECT_EQ(in->error->Message, c.expected->errorMessage);
    }
    // The slices are the very values a full parse finds.
    auto doc = nlohmann::json::parse(c.text);
    // An empty slice means the member was missing, and at() would throw for it. The slice "null"
    // is not empty, so it is compared too.
    if (!in->result.empty()) {
      EXPECT_EQ(nlohmann::json::parse(in->result), doc.at("result"));
    }
    if (!in->params.empty()) {
      EXPECT_EQ(nlohmann::json::parse(in->params), doc.at("params"));
    }
  }
}

TEST(DecodeIncoming, ReplyOrEventOrNeither) {
  struct Kind {
    std::string text;
    bool reply, event;
  };
  // A nonzero id makes a reply, even beside a method. With id 0 or none, a nonempty method makes
  // an event; an empty method, or a result without an id, is neither.
  const std::vector<Kind> kinds = {
      {R"({"id":5,"result":{}})", true, false},
      {R"({"id":5,"method":"X.y"})", true, false},
      {R"({"id":0,"method":"X.y"})", false, true},
      {R"({"method":"X.y","params":{}})", false, true},
      {R"({"method":""})", false, false},
      {R"({"result":{}})", false, false},
  };
  for (const auto& k : kinds) {
    auto in = decodeIncoming(k.text);
    ASSERT_TRUE(in) << k.text;
    EXPECT_EQ(in->isReply(), k.reply) << k.text;
    EXPECT_EQ(in->isEvent(), k.event) << k.text;
  }
}

}  // namespace
}  // namespace vn::cdp
