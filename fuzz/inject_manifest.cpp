// Outside input reaching the asset checks: manifest.json of an injection package downloaded
// from the cloud service.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "inject/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = vn::inject::ParseManifest(text);
  if (!manifest) return 0;
  // What was accepted survives a round trip unchanged.
  nlohmann::json again = {{"product", manifest->Product},
                          {"version", manifest->Version},
                          {"injectVersion", manifest->InjectVersion},
                          {"files", manifest->Files}};
  auto back = vn::inject::ParseManifest(again.dump());
  if (!back || back->Files != manifest->Files || back->InjectVersion != manifest->InjectVersion) std::abort();
  return 0;
}
