// Whole-file replacement and appending as Windows shares files between handles and processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <utility>

#include "base/append_file.h"
#include "base/atomic_file.h"
#include "base/scratch_dir.h"

namespace vn {
namespace {

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A reader's handle, with the sharing the reader allows others.
class OpenForReading {
 public:
  OpenForReading(const std::string& path, DWORD share)
      : h_(CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~OpenForReading() { close(); }
  bool open() const { return h_ != INVALID_HANDLE_VALUE; }
  void close() {
    if (open()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST(WindowsAtomicFile, WaitsOutAReaderThatAllowsNoReplacement) {
  testing::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomic(dir / "accounts.json", "old"));
  OpenForReading reader(dir / "accounts.json", FILE_SHARE_READ);
  ASSERT_TRUE(reader.open());
  // The reader lets go while the replacement is waiting for it.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.close();
  });
  auto r = writeFileAtomic(dir / "accounts.json", "new");
  letGo.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*readFile(dir / "accounts.json"), "new");
}

TEST(WindowsAtomicFile, AReaderThatNeverLetsGoFailsTheWriteAndKeepsTheOldFile) {
  testing::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomic(dir / "accounts.json", "old", {.tempPattern = "accounts-*.tmp"}));
  OpenForReading reader(dir / "accounts.json", FILE_SHARE_READ);
  ASSERT_TRUE(reader.open());
  auto r = writeFileAtomic(dir / "accounts.json", "new", {.tempPattern = "accounts-*.tmp"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find(": access is denied"), std::string::npos) << r.error().message();
  reader.close();
  EXPECT_EQ(*readFile(dir / "accounts.json"), "old");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(wide(dir / "accounts-*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "the temporary file is left behind";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST(WindowsAppendFile, EveryHandleAppendsAtTheEndWhileTheFileIsReadAndMoved) {
  testing::ScratchDir dir;
  auto a = AppendFile::open(dir / "2024-03-01.log");
  auto b = AppendFile::open(dir / "2024-03-01.log");
  ASSERT_TRUE(a && b);
  // A handle that wrote at its own position would overwrite what the other one wrote.
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    for (auto [f, tag] : {std::pair{&*a, "a"}, std::pair{&*b, "bb"}}) {
      std::string line = tag + std::to_string(i) + "\n";
      ASSERT_TRUE(f->write(line));
      expected += line;
    }
  }
  // Read while both are still open.
  auto text = readFile(dir / "2024-03-01.log");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, expected);

  // A log may be moved aside while open; what is written then follows the file.
  ASSERT_TRUE(MoveFileExW(wide(dir / "2024-03-01.log").c_str(), wide(dir / "moved.log").c_str(), 0));
  ASSERT_TRUE(a->write("after the move\n"));
  a->close();
  b->close();
  EXPECT_EQ(*readFile(dir / "moved.log"), expected + "after the move\n");
  auto closed = a->write("x");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "write " + (dir / "2024-03-01.log") + ": file already closed");
}

TEST(WindowsAppendFile, AppendToFileCreatesTheFolderAndAddsToTheEnd) {
  testing::ScratchDir dir;
  ASSERT_TRUE(appendToFile(std::filesystem::path(dir / "logs/desktop/today.log"), "one\n"));
  ASSERT_TRUE(appendToFile(std::filesystem::path(dir / "logs/desktop/today.log"), "two\n"));
  EXPECT_EQ(*readFile(dir / "logs/desktop/today.log"), "one\ntwo\n");
}

}  // namespace
}  // namespace vn
