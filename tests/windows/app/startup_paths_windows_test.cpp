#include <gtest/gtest.h>

#include "app/startup_paths.h"

namespace vn::app {
namespace {

TEST(SingleInstanceIDOnWindows, FoldsLetterCaseAndSeparators) {
  static_assert(kPathsIgnoreCase);
  // FNV-1a 64 of "c:\users\ann\data", the cleaned and folded form of every spelling below.
  const std::string want = "vn-desktop-5bfacdede4fc1f9d";
  for (const char* spelling : {"C:\\Users\\Ann\\Data", "c:\\users\\ann\\data\\", "C:/USERS/ANN/DATA/",
                               "C:\\Users\\.\\Ann\\x\\..\\Data"}) {
    EXPECT_EQ(singleInstanceID(spelling), want) << spelling;
  }
  EXPECT_EQ(singleInstanceID("D:\\数据\\ÄRGER"), singleInstanceID("d:\\数据\\ärger"));
  EXPECT_NE(singleInstanceID("C:\\Users\\Ann\\Data"), singleInstanceID("C:\\Users\\Ann\\Data2"));
  EXPECT_NE(singleInstanceID("C:\\Users\\Ann\\Data"), singleInstanceID("D:\\Users\\Ann\\Data"));
}

}  // namespace
}  // namespace vn::app
