#include "pageview/running_page_of.h"

namespace vn::pageview {

std::shared_ptr<cdp::Client> runningClientOf(const sessions::PageLookup& pages, const std::string& id) {
  for (auto& page : pages.runningPages()) {
    if (page.id == id) return std::move(page.client);
  }
  return nullptr;
}

}  // namespace vn::pageview
