/*
 * Turns notices into a JSON array; an empty list gives [], not null.
 */
#include "app/startup_notices.h"

namespace vn::app {

Json noticesJson(const std::vector<Notice>& notices) {
  Json out = Json::array();
  for (const Notice& n : notices) out.push_back(Json{{"kind", n.kind}, {"message", n.message}});
  return out;
}

}  // namespace vn::app
