// The incoming-message decoder (every DevTools message of every account) beside a full
// nlohmann parse and a simdjson On-Demand reading of the same members, on a small reply and on
// game-frame events of several sizes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "cdp/incoming.h"

namespace {

// payloadBytes counts only the payload characters; the JSON around them makes the message somewhat
// longer.
std::string frameEvent(size_t payloadBytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The fixed seed gives the same text in every run, so results can be compared.
  std::mt19937 rng(7);
  std::string payload;
  for (size_t i = 0; i < payloadBytes; ++i) payload += alphabet[rng() % 64];
  return R"({"method":"Network.webSocketFrameReceived","params":{"requestId":"31.7","timestamp":17345.123456,)"
         R"("response":{"opcode":2,"mask":false,"payloadData":")" + payload + R"("}}})";
}

const std::string& input(int which) {
  // Built once, on the first call, which each benchmark makes before its timed loop.
  static const std::string inputs[] = {
      R"({"id":1234,"result":{"result":{"type":"number","value":2,"description":"2"}}})",
      frameEvent(256),
      frameEvent(4096),
      frameEvent(65536),
  };
  return inputs[which];
}

void label(benchmark::State& state) {
  // Same order as the inputs above: index 2 is the 4096-character payload, "frame 4 KiB".
  static const char* names[] = {"reply", "frame 256 B", "frame 4 KiB", "frame 64 KiB"};
  state.SetLabel(names[state.range(0)]);
  // Counts the whole message, not just the payload. The iteration count is final only after the
  // loop, so label is called last.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input(state.range(0)).size()));
}

void BM_DecodeIncoming(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  for (auto _ : state) {
    auto in = vn::cdp::decodeIncoming(text);
    benchmark::DoNotOptimize(in);
  }
  label(state);
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  label(state);
}

void BM_SimdjsonOnDemand(benchmark::State& state) {
  // simdjson reads a little past the end of the text, so it needs this padded copy, made once
  // outside the timing. The parser is reused so that its buffers are not allocated again in each
  // round.
  const simdjson::padded_string text(input(state.range(0)));
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    int64_t id = 0;
    std::string_view method, raw;
    auto doc = parser.iterate(text);
    for (auto field : doc.get_object()) {
      std::string_view key = field.unescaped_key().value();
      if (key == "id") id = field.value().get_int64().value();
      else if (key == "method") method = field.value().get_string().value();
      else {
        // Takes any member other than id and method: "result" in the reply, "params" in a frame
        // event. Only its raw text is kept, so nothing inside it is converted.
        auto value = field.value().value();
        switch (value.type().value()) {
          case simdjson::ondemand::json_type::object: raw = value.get_object().value().raw_json().value(); break;
          case simdjson::ondemand::json_type::array: raw = value.get_array().value().raw_json().value(); break;
          // A scalar has no object or array to walk, so its token is taken as it stands.
          default: raw = value.raw_json_token(); break;
        }
      }
    }
    // Without these the compiler could drop the reads, as nothing else uses them.
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(method);
    benchmark::DoNotOptimize(raw);
  }
  label(state);
}

// Both ends are included, so 0 to 3 covers the four inputs.
BENCHMARK(BM_DecodeIncoming)->DenseRange(0, 3);
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 3);
BENCHMARK(BM_SimdjsonOnDemand)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
