/*
 * Checks how an executable's path decides whether it counts as edge or chrome, how a browser of a
 * wanted kind is looked up, and that a failed change of kind leaves a manager as it was. The
 * lookups depend on what the machine has installed, so those tests clear VN_BROWSER_PATH first and
 * then either accept both outcomes or skip. For a fixed answer, one test points the variable at a
 * file of its own.
 */
#include "chrome/browser_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/scratch_dir.h"
#include "chrome/manager.h"

namespace vn::chrome {
namespace {

using vn::testing::ScratchDir;

TEST(BrowserPathsTest, KindOfAnExecutable) {
  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {
      {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)", "edge"},
      {R"(D:\Apps\MSEDGE.EXE)", "edge"},
      {"/opt/microsoft/msedge/msedge", "edge"},
      {"/usr/bin/microsoft-edge-stable", "edge"},
      {"/usr/bin/microsoft-edge", "edge"},
      {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)", "chrome"},
      {"/usr/bin/chromium", "chrome"},
      {"/opt/msedge/chrome", "chrome"},  // only the file name counts
      {"", "chrome"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserKindOf(c.path), c.kind) << c.path;
}

TEST(BrowserPathsTest, FindingABrowserOfAKind) {
  unsetenv("VN_BROWSER_PATH");
  auto unknown = FindBrowserKind("firefox");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "未知浏览器类型: \"firefox\"");

  auto chrome = FindBrowserKind("chrome");
  if (chrome) {
    const auto& list = chromePaths();
    EXPECT_NE(std::find(list.begin(), list.end(), *chrome), list.end()) << *chrome;
  } else {
    EXPECT_EQ(chrome.error().message(), "未找到 Chrome，请确认已安装");
  }
  EXPECT_EQ(CandidatePaths().size(), chromePaths().size() + edgePaths().size());

  // An explicit executable serves the kind it is, and only that kind.
  ScratchDir dir;
  std::string edge = dir / "msedge";
  std::ofstream(edge) << "#!/bin/sh\n";
  setenv("VN_BROWSER_PATH", edge.c_str(), 1);
  EXPECT_EQ(FindBrowserKind("edge").value_or(""), edge);
  // An empty kind means no preference, so the explicit executable is returned although it is an
  // Edge.
  EXPECT_EQ(FindBrowserKind("").value_or(""), edge);
  // value_or turns a failed lookup into an empty string, so this holds whether or not Chrome is
  // installed.
  EXPECT_NE(FindBrowserKind("chrome").value_or(""), edge);
  // The environment belongs to the whole process: left set, the variable would steer later tests.
  unsetenv("VN_BROWSER_PATH");
}

TEST(BrowserPathsTest, ChoosingAMissingKindKeepsThePreviousBrowser) {
  unsetenv("VN_BROWSER_PATH");
  if (FindBrowserKind("edge")) GTEST_SKIP() << "Edge is installed here";
  ScratchDir dir;
  auto m = NewManager(dir.path());
  std::string before = m->BrowserPath();
  auto r = m->SetBrowserKind("edge");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "未找到 Edge（Windows 11 一般自带，请确认未卸载）");
  EXPECT_EQ(m->BrowserPath(), before);
  // Edge was ruled out by the skip above, so a manager that found a browser at all can only have
  // found a Chrome.
  EXPECT_EQ(m->BrowserKind(), before.empty() ? "" : "chrome");
}

}  // namespace
}  // namespace vn::chrome
