/*
 * Checks how a browser's command line is traced back to one of the program's own profile folders.
 * Each row of the table is an argument list: isBrowserHelper judges it directly, while userDataDir
 * takes the folder out of it and profileDirUnder resolves that folder against the data directory.
 * The outcome is a kind with a profile name, or no value when the path does not lie below a
 * profile root.
 */
#include "chrome/orphan.h"

#include <gtest/gtest.h>

namespace vn::chrome {
namespace {

TEST(OrphanTest, ProfileOfABrowserCommandLine) {
  const std::string data = "/home/u/vn data";
  struct Case {
    std::vector<std::string> args;
    bool helper;
    std::string kind;  // empty: not one of our profiles
    // Expected in lower case even when the path has capitals: "chrome-profiles/Acc3" gives "acc3",
    // and "edge-profiles/Acc 1" gives "acc 1" with its blank kept.
    std::string profile;
  };
  const Case cases[] = {
      {{"/usr/lib/chromium/chromium", "--remote-debugging-port=19222", "--user-data-dir=" + data + "/chrome-profiles/12345", "--no-sandbox"},
       false, "chrome", "12345"},
      // As this program launches them now: the browser picks its own port.
      {{"/usr/lib/chromium/chromium", "--remote-debugging-port=0", "--user-data-dir=" + data + "/chrome-profiles/Acc3", "about:blank"},
       false, "chrome", "acc3"},
      {{"msedge", "--user-data-dir=" + data + "/edge-profiles/Acc 1", "about:blank"}, false, "edge", "acc 1"},
      {{"chrome", "--user-data-dir=" + data + "/chrome-profiles/./x/../Acc2/Default"}, false, "chrome", "acc2"},
      {{"chrome", "--user-data-dir=" + data + "//chrome-profiles///p/"}, false, "chrome", "p"},
      {{"chrome", "--user-data-dir=" + data + "/chrome-profiles"}, false, "", ""},      // the root itself
      {{"chrome", "--user-data-dir=" + data + "/chrome-profiles/.."}, false, "", ""},
      {{"chrome", "--user-data-dir=" + data + "/chrome-profiles-evil/p"}, false, "", ""},
      {{"chrome", "--user-data-dir=/home/u/VN DATA/chrome-profiles/p"}, false, "", ""},  // Linux paths keep case
      {{"chrome", "--user-data-dir=/home/u/.config/chromium"}, false, "", ""},          // a user's own browser
      {{"chrome", "--user-data-dir=relative/chrome-profiles/p"}, false, "", ""},
      {{"chrome", "--USER-DATA-DIR=" + data + "/chrome-profiles/p"}, false, "", ""},
      {{"chrome", "about:blank"}, false, "", ""},
      // A helper rewrites its argument area into one string.
      {{"/usr/lib/chromium/chromium --type=renderer --user-data-dir=" + data + "/chrome-profiles/12345 --no-sandbox"}, true, "", ""},
      {{"chrome", "--type=gpu-process", "--user-data-dir=" + data + "/chrome-profiles/12345"}, true, "chrome", "12345"},
  };
  for (const auto& c : cases) {
    // The failure label takes the second argument only if there is one; the rewritten helper row
    // has a single element, and c.args[1] would read past its end.
    std::string line = c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(isBrowserHelper(c.args), c.helper) << line;
    auto at = profileDirUnder(data, userDataDir(c.args));
    if (c.kind.empty()) {
      EXPECT_FALSE(at.has_value()) << line;
    } else {
      // Ends the test on a missing value, because the next two checks dereference it.
      ASSERT_TRUE(at.has_value()) << line;
      EXPECT_EQ(at->kind, c.kind) << line;
      EXPECT_EQ(at->profileDir, c.profile) << line;
    }
  }
}

}  // namespace
}  // namespace vn::chrome
