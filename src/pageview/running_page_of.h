#pragma once
// The running page of one account among those the sessions component lists.
#include <memory>
#include <string>

#include "sessions/page_lookup.h"

namespace vn::pageview {

// The account's DevTools client while it is starting or online, else null.
std::shared_ptr<cdp::Client> runningClientOf(const sessions::PageLookup& pages, const std::string& id);

}  // namespace vn::pageview
