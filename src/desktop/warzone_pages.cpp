#include "desktop/warzone_pages.h"

#include "warzone/devtools_page.h"

namespace vn::desktop {

std::vector<sessions::RunningPage> WarzonePages::onlinePages() const {
  std::vector<sessions::RunningPage> out;
  auto sessions = sessions_.lock();
  if (!sessions) return out;
  for (auto& page : sessions->runningPages()) {
    if (sessions->stateOf(page.id) == sessions::InstanceState::Online) out.push_back(std::move(page));
  }
  return out;
}

std::vector<warzone::Target> WarzonePages::targets() {
  std::vector<warzone::Target> out;
  for (auto& running : onlinePages()) {
    out.push_back({.id = running.id,
                   .label = accounts_->labelOf(running.id),
                   .engine = accounts_->settingsOf(running.id).SearchEngine,
                   .page = std::make_shared<warzone::DevToolsPage>(std::move(running.client))});
  }
  return out;
}

std::shared_ptr<warzone::Page> WarzonePages::page(const std::string& id) {
  for (auto& running : onlinePages()) {
    if (running.id == id) return std::make_shared<warzone::DevToolsPage>(std::move(running.client));
  }
  return nullptr;
}

}  // namespace vn::desktop
