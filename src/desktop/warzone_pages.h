#pragma once
// The running accounts as the warzone search sees them: online accounts with a DevTools page,
// labelled as in the log, flagged by their "search node" setting.
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "sessions/sessions.h"
#include "warzone/page.h"

namespace vn::desktop {

class WarzonePages final : public warzone::Pages {
 public:
  WarzonePages(std::weak_ptr<sessions::Sessions> sessions, std::shared_ptr<const accounts::AccountLookup> accounts)
      : sessions_(std::move(sessions)), accounts_(std::move(accounts)) {}

  std::vector<warzone::Target> targets() override;
  std::shared_ptr<warzone::Page> page(const std::string& id) override;

 private:
  // Online records with a client; the sessions' lock is let go before the accounts are asked.
  std::vector<sessions::RunningPage> onlinePages() const;

  const std::weak_ptr<sessions::Sessions> sessions_;
  const std::shared_ptr<const accounts::AccountLookup> accounts_;
};

}  // namespace vn::desktop
