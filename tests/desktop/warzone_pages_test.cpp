// The running accounts as the warzone search sees them: only online records with a page, each
// labelled as in the log and flagged by its "search node" setting (on when none is stored).
#include <algorithm>

#include "desktop/warzone_pages.h"
#include "support/desktop/running_fixture.h"
#include "warzone/devtools_page.h"

namespace vn::testing {
namespace {

class WarzonePagesTest : public RunningFixture {};

TEST_F(WarzonePagesTest, OnlineAccountsWithTheirLabelsAndSearchNodeFlags) {
  open(4);
  Settings notANode = Settings::defaults();
  notANode.SearchEngine = false;
  ASSERT_TRUE(desk->accounts().SaveSettings("a", notANode));
  ASSERT_TRUE(desk->accounts().SaveSettings("b", Settings::defaults()));
  auto online = putRunning("a");
  putRunning("b");
  putRunning("c");  // no stored settings
  putRunning("d", InstanceState::Starting);

  desktop::WarzonePages pages(desk->sessions().shared_from_this(),
                              std::shared_ptr<const accounts::AccountLookup>(std::shared_ptr<void>(), &desk->accounts()));
  auto targets = pages.targets();
  std::ranges::sort(targets, {}, &warzone::Target::id);
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const auto& t : targets) got.emplace_back(t.id, t.label, t.engine);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, bool>>{
                     {"a", "101", false}, {"b", "102", true}, {"c", "103", true}}));

  auto page = std::dynamic_pointer_cast<warzone::DevToolsPage>(pages.page("a"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->client(), online->client) << "the account's own page connection";
  EXPECT_FALSE(pages.page("d")) << "a starting account has no page for the search yet";
  EXPECT_FALSE(pages.page("nobody"));
}

}  // namespace
}  // namespace vn::testing
