/*
 * Tests how decoded server frames become decisions about a session: whether to stop it, whether it
 * is a ban, and which reason to show. The tests go from the bottom up: loose number reading,
 * nested kick-out bodies and protobuf fields first, then the status tables, then the verdict for a
 * whole frame and the history class of the close. Frames are built as masked wire messages and put
 * through the real decoder, so the classifiers see bodies as decoding leaves them. The cases are
 * mostly table rows, and a failure prints the row's name or JSON.
 */
#include "sessions/session_classify.h"
#include "sessions/close_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "wsmon/commands.h"
#include "wsmon/frame.h"

namespace vn::sessions {
namespace {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Built from the iterator range so that zero bytes survive; the format 2 bodies begin with
// several.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A game message as the server sends it: header, then the format byte and payload, masked.
wsmon::Frame gameFrame(int32_t cmd, int format, const std::string& payload, std::string_view dir = wsmon::kDirIn,
                       int32_t seq = 0x12345678) {
  // The format byte belongs to the masked body and counts in its length, so an empty payload still
  // gives a body of one byte.
  std::string body = std::string(1, static_cast<char>(format)) + payload;
  // The mask depends on seq, so the header below must carry the same value for the decoder to undo
  // it.
  wsmon::applyMask(body.data(), body.size(), seq);
  std::string msg;
  // The header is three 32-bit numbers, high byte first: command, sequence, body length. Command 1
  // becomes 00 00 00 01. These 12 bytes stay unmasked.
  for (int32_t v : {cmd, seq, static_cast<int32_t>(body.size())})
    for (int shift = 24; shift >= 0; shift -= 8) msg.push_back(static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xFF));
  auto f = wsmon::decodeFrame(msg + body, dir, 0);
  EXPECT_TRUE(f.has_value());
  return *f;
}

wsmon::Frame jsonFrame(int32_t cmd, const std::string& body, std::string_view dir = wsmon::kDirIn) {
  return gameFrame(cmd, wsmon::kFormatJSON, body, dir);
}

// Login answer bodies: status 104 as field 1 of the message in field 1 (format 1), and as
// field 1 of a length-prefixed header (format 2).
const Bytes kFormat1Status104{0x0A, 0x02, 0x08, 0x68};
// The length 00 00 00 02 covers 08 68 only: key 08 is field 1 as a varint, and 0x68 is 104. The
// two FF bytes lie beyond the header and must not disturb the result.
const Bytes kFormat2Status104{0x00, 0x00, 0x00, 0x02, 0x08, 0x68, 0xFF, 0xFF};

// JSON numbers and text differ when out of range: a number is clamped to the int64 limits, while
// text gives nothing. Fractions are cut towards zero, so -12.9 becomes -12. Text may start with
// white space and a sign and is read up to the first character that is not a digit, but the digits
// must follow the sign directly. Booleans, null and containers are not converted.
TEST(ToInt64, AcceptsNumbersAndLeadingDecimalText) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string json;
    std::optional<int64_t> want;
  } cases[] = {
      {"12", 12},
      {"-12", -12},
      {"12.9", 12},
      {"-12.9", -12},
      {"1e300", kMax},
      {"-1e300", kMin},
      {"18446744073709551615", kMax},
      {R"("113")", 113},
      {R"("  -7abc")", -7},
      {R"("\t+5")", 5},
      {R"("12 34")", 12},
      {R"("-9223372036854775808")", kMin},
      {R"("9223372036854775808")", std::nullopt},
      {R"("abc")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("- 5")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(toInt64(json::parse(c.json)), c.want) << c.json;

  // A missing key, a null value and a document that is not an object all give nullopt. A readable
  // "s" wins over "status", which is consulted only when "s" yields no number.
  json obj = json::parse(R"({"s":"x","status":110,"n":null})");
  EXPECT_EQ(intField(obj, "status"), 110);
  EXPECT_EQ(intField(obj, "missing"), std::nullopt);
  EXPECT_EQ(int64Field(obj, "n"), std::nullopt);
  EXPECT_EQ(statusFromMap(obj), 110) << "an unreadable s falls through to status";
  EXPECT_EQ(statusFromMap(json::parse(R"({"s":5,"status":110})")), 5);
  EXPECT_EQ(intField(json::parse("[1]"), "s"), std::nullopt);
}

// Inner levels override outer ones where they carry a value: type 5 around type 7 gives 7, but
// stays 5 if the inner object has no type. An inner endSec of 0 does not replace an outer 9, while
// 11 does. The expected values are type, whether a type was found, data and endSec; the flag
// separates a missing type from type 0.
TEST(KickOut, FieldsNestThroughStringsAndObjects) {
  struct Case {
    std::string json;
    KickOutFields want;
  } cases[] = {
      {R"({"type":3,"endSec":9,"data":"x"})", {3, true, "x", 9}},
      {R"("{\"type\":1,\"endSec\":\"77\"}")", {1, true, "", 77}},
      {R"({"type":5,"data":{"type":7,"d":"y"}})", {7, true, "y", 0}},
      {R"({"type":5,"data":{"d":"y"}})", {5, true, "y", 0}},
      {R"({"endSec":9,"data":{"endSec":0}})", {0, false, "", 9}},
      {R"({"endSec":9,"data":{"endSec":11}})", {0, false, "", 11}},
      // "data" present decides even when "d" would say more; null or a number ends the search.
      {R"({"data":"x","d":"public903"})", {0, false, "x", 0}},
      {R"({"data":null,"d":"public903"})", {0, false, "", 0}},
      {R"({"type":2,"data":42,"d":"public903"})", {2, true, "", 0}},
      // A string that holds JSON without data of its own keeps its own text as data.
      {R"({"d":"100028"})", {0, false, "100028", 0}},
      {R"({"d":"{\"type\":4}"})", {4, true, R"({"type":4})", 0}},
      {R"({"d":"{\"data\":\"100028\"}"})", {0, false, "100028", 0}},
      {R"({"d":"not json"})", {0, false, "not json", 0}},
      {R"("not json")", {}},
      {"[1,2]", {}},
      {"null", {}},
      // Depth: objects at depth 0..4 are read, a fifth level is not.
      {R"({"data":{"data":{"data":{"data":{"data":"deep"}}}}})", {0, false, "deep", 0}},
      {R"({"data":{"data":{"data":{"data":{"data":{"data":"deep"}}}}}})", {}},
  };
  // The second argument is the depth at which reading starts. From 0, five nested objects still
  // yield "deep", while a sixth puts the text out of reach and leaves all fields at their
  // defaults.
  for (const auto& c : cases) EXPECT_EQ(kickOutFields(json::parse(c.json), 0), c.want) << c.json;
}

class KickOutClassify : public ::testing::Test {
 protected:
  // Ban end dates are shown in local time; pin the zone (UTC+8, no daylight saving).
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // In POSIX zone strings the offset counts westwards, so -8 means eight hours east of UTC.
    setenv("TZ", "CST-8", 1);
    // Makes the C library take up the changed TZ; the conversion to local time relies on it.
    tzset();
  }
  // The environment belongs to the whole process, so the old zone is put back for the tests that
  // run later.
  void TearDown() override {
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // nullopt means TZ was not set at all, which is restored with unsetenv and not with an empty
  // value.
  std::optional<std::string> savedTz_;
};

TEST_F(KickOutClassify, Table) {
  const std::string long60(60, 'a');
  // Exactly at the limit of 48 bytes, so it appears whole and without an ellipsis; the 60-byte
  // text is cut to 48 and gets one.
  const std::string exact48(48, 'b');
  // Cut by bytes: a 3-byte character straddling byte 48 is cut through.
  const std::string chinese = std::string(47, 'c') + "维护中";
  // The expected event lists Stop, Known, Ban and Reason; {} means nothing usable was read. An end
  // time of 2145888000 or later counts as permanent, while 60 seconds earlier still shows
  // 2037-12-31 23:59, and zero or a negative value shows no date. Type 7 is recognised but does
  // not stop the session, even with data that would otherwise do so.
  struct Case {
    std::string json;
    sessionEvent want;
  } cases[] = {
      {R"("{\"type\":1,\"endSec\":2145888001}")", {true, true, true, "账号被封禁（永久）"}},
      {R"({"type":1,"endSec":2145888000})", {true, true, true, "账号被封禁（永久）"}},
      {R"({"type":1,"endSec":2145887940})", {true, true, true, "账号被封禁（解封时间 2037-12-31 23:59）"}},
      {R"({"type":1,"endSec":1700000000})", {true, true, true, "账号被封禁（解封时间 2023-11-15 06:13）"}},
      {R"({"type":"1","d":{"endSec":1700000000}})", {true, true, true, "账号被封禁（解封时间 2023-11-15 06:13）"}},
      {R"({"type":1,"endSec":0})", {true, true, true, "账号被封禁"}},
      {R"({"type":1,"endSec":-5})", {true, true, true, "账号被封禁"}},
      {R"({"type":7,"data":"public903"})", {false, true, false, ""}},
      {R"({"data":"public903"})", {true, true, false, "其他终端登录（账号重复登录）"}},
      {R"({"type":3,"data":"public903"})", {true, true, false, "其他终端登录（账号重复登录）"}},
      {R"({"d":"{\"data\":\"100028\"}"})", {true, true, false, "服务器维护/停服"}},
      {R"({"d":"100028"})", {true, true, false, "服务器维护/停服"}},
      {R"({"type":3})", {true, true, false, "被服务器强制下线（type=3）"}},
      {R"({"type":3,"data":"x"})", {true, true, false, "被服务器强制下线（type=3）"}},
      {R"({"data":"x"})", {true, true, false, "被服务器强制下线（x）"}},
      {json(json{{"data", exact48}}).dump(), {true, true, false, "被服务器强制下线（" + exact48 + "）"}},
      {json(json{{"data", long60}}).dump(), {true, true, false, "被服务器强制下线（" + long60.substr(0, 48) + "…）"}},
      {json(json{{"data", chinese}}).dump(), {true, true, false, "被服务器强制下线（" + chinese.substr(0, 48) + "…）"}},
      {R"({})", {}},
      {R"({"data":null})", {}},
      {R"("garbage")", {}},
      {"null", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyKickOut(json::parse(c.json)), c.want) << c.json;
}

TEST(LoginStatus, TableAndBans) {
  const int64_t known[] = {100, 101, 103, 104, 108, 109, 110, 111, 112, 113, 114, 116,
                           121, 126, 127, 128, 129, 131, 133, 139, 200, 201, 202};
  // Every status from -1 to 300 is compared with the list, so an entry added to or dropped from
  // the table in this range fails here. A status outside the table is still Known, because it was
  // read; it just does not stop the session.
  for (int64_t s = -1; s <= 300; ++s) {
    bool inTable = std::find(std::begin(known), std::end(known), s) != std::end(known);
    sessionEvent e = classifyLoginStatus(s);
    EXPECT_EQ(e.Stop, inTable) << s;
    EXPECT_TRUE(e.Known) << s;
    EXPECT_EQ(e.Ban, s == 103 || s == 104) << s;
    EXPECT_EQ(loginStatusReason(s).has_value(), inTable) << s;
    if (inTable) {
      // For a listed status the reason is the table's text followed by the number, as in the full
      // texts spelled out below the loop.
      EXPECT_EQ(e.Reason, std::string(*loginStatusReason(s)) + "（登录应答 s=" + std::to_string(s) + "）");
    }
  }
  // The loop takes its expected text from loginStatusReason itself and would accept any wording,
  // so a few texts are written out here.
  EXPECT_EQ(classifyLoginStatus(104), (sessionEvent{true, true, true, "设备被封禁（登录应答 s=104）"}));
  EXPECT_EQ(classifyLoginStatus(111), (sessionEvent{true, true, false, "服务器关闭踢下线（停服）（登录应答 s=111）"}));
  EXPECT_EQ(loginStatusReason(129), "IDC IP 不允许登录");
  EXPECT_EQ(loginStatusReason(202), "游客登录凭证失效");
}

TEST(FrameStatus, FromJsonOrProtobufBodies) {
  // To reach the last field the reader has to step over each other field by the width of its wire
  // type. The status is EF 00: 0x6F is 111 with the continuation bit set, followed by a byte that
  // adds nothing.
  Bytes format1Noise{
      0x10, 0x05,                                      // field 2 varint
      0x19, 1, 2, 3, 4, 5, 6, 7, 8,                    // field 3 fixed64
      0x25, 1, 2, 3, 4,                                // field 4 fixed32
      0x08, 0x07,                                      // field 1 as a varint: wrong wire type, skipped
      0x0A, 0x05, 0x10, 0x01, 0x08, 0xEF, 0x00,       // field 1 message: field 2 = 1, then field 1 = 111 (padded varint)
  };
  // The inner length 0x0B is 11: the key and a ten-byte varint. Nine FF bytes give 63 one bits and
  // the final 01 gives the 64th, which read as signed is -1.
  Bytes tenByteVarint{0x0A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  struct Case {
    std::string name;
    wsmon::Frame frame;
    // nullopt means that no status could be read. It must stay distinct from 0, the status of a
    // successful login. The format 2 rows reach it through a length that is zero, has its top bit
    // set, or claims 3 bytes where 2 are left.
    std::optional<int64_t> want;
  } cases[] = {
      {"json s", jsonFrame(1, R"({"s":0})"), 0},
      {"json status text", jsonFrame(1, R"({"status":" 121"})"), 121},
      {"json without status", jsonFrame(1, R"({"x":1})"), std::nullopt},
      {"json array", jsonFrame(1, R"([{"s":1}])"), std::nullopt},
      {"format 1", gameFrame(1, 1, text(kFormat1Status104)), 104},
      {"format 1 skipping other fields", gameFrame(1, 1, text(format1Noise)), 111},
      {"format 1 ten-byte varint", gameFrame(1, 1, text(tenByteVarint)), -1},
      {"format 1 field 1 not a message", gameFrame(1, 1, text({0x08, 0x68})), std::nullopt},
      {"format 2", gameFrame(1, 2, text(kFormat2Status104)), 104},
      {"format 2 length 0x80", gameFrame(1, 2, text({0x80, 0x00, 0x00, 0x02, 0x08, 0x68})), std::nullopt},
      {"format 2 length zero", gameFrame(1, 2, text({0x00, 0x00, 0x00, 0x00, 0x08, 0x68})), std::nullopt},
      {"format 2 length beyond body", gameFrame(1, 2, text({0x00, 0x00, 0x00, 0x03, 0x08, 0x68})), std::nullopt},
      {"format 2 short", gameFrame(1, 2, text({0x00, 0x00, 0x02})), std::nullopt},
      {"format 3", gameFrame(1, 3, text(kFormat1Status104)), std::nullopt},
      {"format byte only", gameFrame(1, 1, ""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(frameStatus(c.frame), c.want) << c.name;

  // Unlike the "format byte only" row, this frame never went through the decoder and holds only
  // default values.
  wsmon::Frame headerOnly;  // a message whose body was missing
  EXPECT_EQ(frameStatus(headerOnly), std::nullopt);
}

// The lookup returns the first match and stops, so 5 is found although a bad field follows. A
// field that is cut off or has an unsupported wire type ends the walk, even if field 1 comes after
// it, since the start of the next field is no longer known. The huge length is 2^64 - 1, which
// would wrap round if it were added to the read position.
TEST(ProtoReader, BoundsAndLimits) {
  struct Case {
    std::string name;
    Bytes message;
    // Varints hold seven bits a byte, lowest first: 96 01 is 22 + 128 = 150. Ten bytes are the
    // most that is accepted.
    std::optional<std::uint64_t> int1;
    // An empty value differs from nullopt: 12 00 is a field that is present with no bytes.
    std::optional<Bytes> bytes2;
  } cases[] = {
      {"both", {0x08, 0x96, 0x01, 0x12, 0x02, 'h', 'i'}, 150, Bytes{'h', 'i'}},
      {"first of repeated", {0x08, 0x01, 0x08, 0x02, 0x12, 0x00, 0x12, 0x01, 'x'}, 1, Bytes{}},
      {"ten-byte varint", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1ull << 63, std::nullopt},
      {"eleven-byte varint", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::nullopt, std::nullopt},
      {"varint past end", {0x08, 0x80}, std::nullopt, std::nullopt},
      {"key past end", {0x80}, std::nullopt, std::nullopt},
      {"bytes past end", {0x12, 0x05, 'a'}, std::nullopt, std::nullopt},
      {"bytes one past end", {0x12, 0x02, 'a'}, std::nullopt, std::nullopt},
      {"huge length", {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08, 0x01}, std::nullopt, std::nullopt},
      {"fixed64 past end", {0x19, 1, 2, 3, 0x08, 0x01}, std::nullopt, std::nullopt},
      {"fixed32 past end", {0x1D, 1, 2, 3}, std::nullopt, std::nullopt},
      {"group start ends the walk", {0x1B, 0x08, 0x01}, std::nullopt, std::nullopt},
      {"wire type 6 ends the walk", {0x1E, 0x08, 0x01}, std::nullopt, std::nullopt},
      {"found before a bad field", {0x08, 0x05, 0x1F}, 5, std::nullopt},
      {"empty", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pbIntField(c.message, 1), c.int1) << c.name;
    auto got = pbBytesField(c.message, 2);
    // Stops here when only one side has a value, so that the comparison below never dereferences
    // an empty optional.
    ASSERT_EQ(got.has_value(), c.bytes2.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(Bytes(got->begin(), got->end()), *c.bytes2) << c.name;
    }
  }
}

// Disconnects have their own set of statuses: 103 is a ban in a login answer but does not stop
// anything here, while 132 stops here and is not in the login table. A status that was read but
// calls for nothing gives Known without Stop; a body without a readable status gives an empty
// event. 132.7 counts as 132, and the protobuf byte 0x71 is 113.
TEST(Disconnect, StatusFromJsonOrBody) {
  struct Case {
    std::string name;
    wsmon::Frame frame;
    sessionEvent want;
  } cases[] = {
      {"s 112", jsonFrame(2, R"({"s":112})"), {true, true, false, "长时间空闲被踢下线"}},
      {"status as text", jsonFrame(2, R"({"status":"113"})"), {true, true, false, "被 GM 踢下线"}},
      {"s 132", jsonFrame(2, R"({"s":132.7})"), {true, true, false, "服务器要求重启客户端（更新/停服）"}},
      {"s 110", jsonFrame(2, R"({"s":110})"), {true, true, false, "登录被踢下线"}},
      {"s 111", jsonFrame(2, R"({"s":111})"), {true, true, false, "服务器关闭踢下线（停服）"}},
      {"s 114", jsonFrame(2, R"({"s":114})"), {true, true, false, "被服务器踢下线"}},
      {"other status", jsonFrame(2, R"({"s":1})"), {false, true, false, ""}},
      {"ban status is no disconnect", jsonFrame(2, R"({"s":103})"), {false, true, false, ""}},
      {"protobuf body", gameFrame(2, 1, text({0x0A, 0x02, 0x08, 0x71})), {true, true, false, "被 GM 踢下线"}},
      {"no status", jsonFrame(2, R"({"x":1})"), {}},
      {"unreadable", gameFrame(2, 0, "garbage"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyDisconnectFrame(c.frame), c.want) << c.name;
}

TEST(SessionFrame, VerdictPerCommand) {
  using V = SessionFrameVerdict;
  // The restart push is judged by its command alone, so even format 9 with a stray byte gives this
  // event. A disconnect with status 132 has the same text.
  const sessionEvent restart{true, true, false, "服务器要求重启客户端（更新/停服）"};
  struct Case {
    std::string name;
    wsmon::Frame frame;
    // A row expects either an event that closes the instance, or a log line without one, or
    // neither. Bodies that cannot be read lead to a log line and never to a close. Outgoing frames
    // give nothing, even with a ban status. A kick-out is read from JSON only: the protobuf bytes
    // that mean 104 in a login answer are unreadable there.
    V want;
  } cases[] = {
      {"login ok", jsonFrame(wsmon::kCmdLogin, R"({"s":0})"), {std::nullopt, "登录应答成功（s=0）"}},
      {"login device ban", jsonFrame(wsmon::kCmdLogin, R"({"s":104})"),
       {sessionEvent{true, true, true, "设备被封禁（登录应答 s=104）"}, ""}},
      {"login unknown", jsonFrame(wsmon::kCmdLogin, R"({"s":999})"),
       {std::nullopt, "登录应答 s=999（未知状态，未自动处置）"}},
      {"login format 2", gameFrame(wsmon::kCmdLogin, 2, text(kFormat2Status104)),
       {sessionEvent{true, true, true, "设备被封禁（登录应答 s=104）"}, ""}},
      {"login format 2 length 0x80", gameFrame(wsmon::kCmdLogin, 2, text({0x80, 0, 0, 2, 0x08, 0x68})),
       {std::nullopt, "登录应答状态解析失败（format=2），未自动处置"}},
      {"outgoing login", jsonFrame(wsmon::kCmdLogin, R"({"s":104})", wsmon::kDirOut), {}},
      {"kick-out", jsonFrame(wsmon::kCmdPushKickOut, R"({"data":"public903"})"),
       {sessionEvent{true, true, false, "其他终端登录（账号重复登录）"}, ""}},
      {"kick-out type 7", jsonFrame(wsmon::kCmdPushKickOut, R"({"type":7})"), {}},
      {"kick-out not json", gameFrame(wsmon::kCmdPushKickOut, 0, "<html>"),
       {std::nullopt, "收到踢下线推送但正文无法解析（format=0），未自动关闭"}},
      {"kick-out protobuf", gameFrame(wsmon::kCmdPushKickOut, 1, text(kFormat1Status104)),
       {std::nullopt, "收到踢下线推送但正文无法解析（format=1），未自动关闭"}},
      {"disconnect", jsonFrame(wsmon::kCmdUserDisconnect, R"({"s":112})"),
       {sessionEvent{true, true, false, "长时间空闲被踢下线"}, ""}},
      {"disconnect ignored", jsonFrame(wsmon::kCmdUserDisconnect, R"({"s":1})"), {}},
      {"disconnect unreadable", gameFrame(wsmon::kCmdUserDisconnect, 2, text({0x80, 0, 0, 0})),
       {std::nullopt, "收到断连推送但读不到 status（format=2），未自动关闭"}},
      {"restart ignores the body", gameFrame(wsmon::kCmdPushRestartGame, 9, "\xFF"), {restart, ""}},
      {"outgoing restart", jsonFrame(wsmon::kCmdPushRestartGame, "{}", wsmon::kDirOut), {}},
      {"other command", jsonFrame(wsmon::kCmdMarchInfo, R"({"s":104})"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(classifySessionFrame(c.frame), c.want) << c.name;
}

// The class depends on the frame as well as the event. Login status 116 and disconnect status 112
// give events with the same flags, yet one is LoginRefused and the other KickOut. A ban is Ban
// whether it came as a kick-out or a login answer.
TEST(CloseKindOf, SortsTheWatchsClosesIntoTheHistorysClasses) {
  struct Case {
    const char* name;
    wsmon::Frame frame;
    CloseKind want;
  };
  const Case cases[] = {
      {"another terminal", jsonFrame(wsmon::kCmdPushKickOut, R"({"data":"public903"})"), CloseKind::KickOut},
      {"maintenance kick-out, nested", jsonFrame(wsmon::kCmdPushKickOut, R"({"d":"{\"data\":\"100028\"}"})"),
       CloseKind::Maintenance},
      {"ban kick-out", jsonFrame(wsmon::kCmdPushKickOut, R"({"type":1,"endSec":0})"), CloseKind::Ban},
      {"idle disconnect", jsonFrame(wsmon::kCmdUserDisconnect, R"({"s":112})"), CloseKind::KickOut},
      {"server shut down", jsonFrame(wsmon::kCmdUserDisconnect, R"({"s":111})"), CloseKind::Maintenance},
      {"restart the client", jsonFrame(wsmon::kCmdUserDisconnect, R"({"status":"132"})"), CloseKind::Maintenance},
      {"restart request", jsonFrame(wsmon::kCmdPushRestartGame, "{}"), CloseKind::Maintenance},
      {"login during maintenance", jsonFrame(wsmon::kCmdLogin, R"({"s":100})"), CloseKind::Maintenance},
      {"expired credential", jsonFrame(wsmon::kCmdLogin, R"({"s":116})"), CloseKind::LoginRefused},
      {"device ban, protobuf", gameFrame(wsmon::kCmdLogin, 1, text(kFormat1Status104)), CloseKind::Ban},
  };
  for (const auto& c : cases) {
    // The event comes from the classifier and is not written by hand, so the pair is one that a
    // frame can really produce.
    const SessionFrameVerdict verdict = classifySessionFrame(c.frame);
    // Without an event there is nothing to dereference below, so the test ends here.
    ASSERT_TRUE(verdict.trip) << c.name;
    EXPECT_EQ(closeKindOf(c.frame, *verdict.trip), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vn::sessions
