#include "warzone/records.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace vn::warzone {

namespace {

using json = nlohmann::json;

// A member of the wrong type makes the request undecodable; null and absence give the zero
// value. A number must be whole and within the signed 64-bit range, never wrapped or cut.
bool readInt(const json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto value = jsonread::integerIn(*it);
  if (!value) return false;
  out = *value;
  return true;
}

bool readString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readWindows(const json& obj, std::vector<Window>& out) {
  auto it = obj.find("windows");
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  out.reserve(it->size());
  for (const auto& w : *it) {
    if (w.is_null()) {
      out.push_back({});
      continue;
    }
    Window win;
    if (!w.is_object() || !readInt(w, "x", win.x) || !readInt(w, "y", win.y)) return false;
    out.push_back(win);
  }
  return true;
}

}  // namespace

std::string Window::key() const { return fmt::format("{}_{}", x, y); }

Result<std::vector<Request>> decodeRequests(std::string_view text) {
  const auto parsed = jsonread::parse(text);
  if (!parsed || !parsed->is_array()) return fail("发件箱回包不是数组");
  std::vector<Request> out;
  out.reserve(parsed->size());
  for (const auto& item : *parsed) {
    Request r;
    if (item.is_null()) {
      out.push_back(std::move(r));
      continue;
    }
    if (!item.is_object() || !readString(item, "id", r.id) || !readString(item, "action", r.action) ||
        !readInt(item, "k", r.k) || !readInt(item, "gapMs", r.gapMs) || !readString(item, "why", r.why) ||
        !readWindows(item, r.windows)) {
      return fail("发件箱回包认不出");
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> Job::names() const {
  std::vector<std::string> out;
  out.reserve(engines.size());
  for (const auto& e : engines) out.push_back(e->label);
  return out;
}

std::string Status::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["phase"] = phase;
  j["done"] = done;
  j["total"] = total;
  j["engines"] = engines;
  if (!names.empty()) j["names"] = names;
  if (!why.empty()) j["why"] = why;
  j["at"] = at;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vn::warzone
