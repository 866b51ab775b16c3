#include "selfupdate/installer_names.h"

#include <gtest/gtest.h>

#include "selfupdate/installer_platforms.h"

namespace vn::selfupdate {
namespace {

using testing::linuxForm;
using testing::windowsForm;

UpdateResource named(std::string name, std::string url = "") {
  UpdateResource r;
  r.name = std::move(name);
  r.url = std::move(url);
  return r;
}

TEST(InstallerNamesTest, BaseNameComesFromTheNameElseTheAddress) {
  struct Case {
    UpdateResource r;
    const char* want;
  };
  const Case cases[] = {
      {named(" setup.exe "), "setup.exe"},
      {named("dir\\sub\\setup.exe"), "setup.exe"},
      {named("", "https://h/files/vn-desktop-setup-1.0.21.exe"), "vn-desktop-setup-1.0.21.exe"},
      {named("", "https://h/files/"), "files"},
      {named(""), "."},
      {named("///"), "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resourceBaseName(c.r), c.want) << c.r.name << " " << c.r.url;
}

TEST(InstallerNamesTest, PicksTheExactNameThenTheFirstOfThePlatformsKind) {
  const std::vector<UpdateResource> mixed = {named("notes.txt"), named("other.exe"), named("VN-Desktop-Setup-1.0.21.EXE"),
                                             named("vn-desktop-setup-1.0.21.deb")};
  EXPECT_EQ(pickInstaller(mixed, "1.0.21", windowsForm())->name, "VN-Desktop-Setup-1.0.21.EXE");
  EXPECT_EQ(pickInstaller(mixed, "1.0.21", linuxForm())->name, "vn-desktop-setup-1.0.21.deb");
  EXPECT_EQ(pickInstaller(mixed, "1.0.22", windowsForm())->name, "other.exe");

  const std::vector<UpdateResource> noExactMatch = {named("notes.txt"), named("Setup.EXE")};
  EXPECT_EQ(pickInstaller(noExactMatch, "1.0.21", windowsForm())->name, "Setup.EXE");
  EXPECT_FALSE(pickInstaller(noExactMatch, "1.0.21", linuxForm()));
  EXPECT_FALSE(pickInstaller({}, "1.0.21", windowsForm()));
}

TEST(InstallerNamesTest, SafeNamesKeepOnlyPlainCharactersAndTheExtension) {
  struct Case {
    const char* name;
    const char* windows;
    const char* linux;
  };
  const Case cases[] = {
      {"安装包.exe", "___.exe", "vn-desktop-setup-1.0.21.deb"},
      {"安装包.deb", "vn-desktop-setup-1.0.21.exe", "___.deb"},
      {"Setup.EXE", "Setup.EXE", "vn-desktop-setup-1.0.21.deb"},
      {"..\\..\\evil one.exe", "evil_one.exe", "vn-desktop-setup-1.0.21.deb"},
      {"../../evil.deb", "vn-desktop-setup-1.0.21.exe", "evil.deb"},
      {"a\xff" "b.deb", "vn-desktop-setup-1.0.21.exe", "a_b.deb"},  // an invalid byte is one character
      {"", "vn-desktop-setup-1.0.21.exe", "vn-desktop-setup-1.0.21.deb"},
      {"..", "vn-desktop-setup-1.0.21.exe", "vn-desktop-setup-1.0.21.deb"},
      {"x/", "vn-desktop-setup-1.0.21.exe", "vn-desktop-setup-1.0.21.deb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeInstallerName(c.name, "1.0.21", windowsForm()), c.windows) << c.name;
    EXPECT_EQ(safeInstallerName(c.name, "1.0.21", linuxForm()), c.linux) << c.name;
  }
  // A version with unsafe characters cannot smuggle them in through the default name.
  EXPECT_EQ(safeInstallerName("", "1/../2", windowsForm()), "vn-desktop-setup-1_.._2.exe");
}

TEST(InstallerNamesTest, InstallerVersionIsTheValidVersionAfterTheLastSetup) {
  struct Case {
    const char* name;
    const char* windows;
    const char* linux;
  };
  const Case cases[] = {
      {"vn-desktop-setup-1.0.21.exe", "1.0.21", ""},
      {" VN-Desktop-Setup-1.0.21-RC1.EXE ", "1.0.21-rc1", ""},
      {"vn-desktop-setup-1.0.21.deb", "", "1.0.21"},
      {"setup-setup-2.0.exe", "2.0", ""},
      {"vn-desktop-setup-1.0.21.exe.part", "", ""},
      {"vn-desktop-setup-latest.exe", "", ""},
      {"notes.txt", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installerVersion(c.name, windowsForm()), c.windows) << c.name;
    EXPECT_EQ(installerVersion(c.name, linuxForm()), c.linux) << c.name;
  }
}

TEST(InstallerNamesTest, ResolvesAddressesAgainstTheEndpointAndRefusesOtherSchemes) {
  const std::string endpoint = "https://up.example/api/version";
  struct Case {
    const char* endpoint;
    const char* raw;
    const char* want;   // the address, or
    const char* error;  // the refusal
  };
  const Case cases[] = {
      {"https://up.example/api/version", "https://cdn.example/a.exe", "https://cdn.example/a.exe", nullptr},
      {"https://up.example/api/version", "/files/a.exe", "https://up.example/files/a.exe", nullptr},
      {"https://up.example/api/version", " a.exe ", "https://up.example/api/a.exe", nullptr},
      {"http://127.0.0.1:8080/api/version", "HTTP://127.0.0.1:8080/x.exe", "http://127.0.0.1:8080/x.exe", nullptr},
      {"https://up.example/api/version", "ftp://files.example/a.exe", nullptr, "安装包地址协议不允许: ftp"},
      {"https://up.example/api/version", "file:///etc/passwd", nullptr, "安装包地址协议不允许: file"},
      {"https://up.example/api/version", "javascript:alert(1)", nullptr, "安装包地址协议不允许: javascript"},
      {"https://up.example/api/version", "  ", nullptr, "安装包地址为空"},
      {"not a url", "a.exe", nullptr, "版本接口地址不合法: \"not a url\""},
      {"/api/version", "a.exe", nullptr, "版本接口地址不合法: \"/api/version\""},
  };
  for (const auto& c : cases) {
    auto r = resolveResourceURL(c.endpoint, c.raw);
    if (c.want) {
      ASSERT_TRUE(r) << c.raw << ": " << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.raw << " gave " << *r;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace vn::selfupdate
