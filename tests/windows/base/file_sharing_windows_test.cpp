// Whole-file replacement and appending as Windows shares files between handles and processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "base/append_file.h"
#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "base/strings.h"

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

TEST(WindowsAtomicFile, ReplacesAFileAReaderHoldsOpenWithDeleteSharing) {
  testing::ScratchDir dir;
  ASSERT_TRUE(writeFileAtomic(dir / "accounts.json", "old"));
  OpenForReading reader(dir / "accounts.json", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(reader.open());
  auto r = writeFileAtomic(dir / "accounts.json", "new");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*readFile(dir / "accounts.json"), "new");
}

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

TEST(WindowsAppendFile, HandlesAppendWholeLinesAtTheEndWhileTheFileIsReadAndMoved) {
  testing::ScratchDir dir;
  auto a = AppendFile::open(dir / "2024-03-01.log");
  auto b = AppendFile::open(dir / "2024-03-01.log");
  ASSERT_TRUE(a && b);
  std::vector<std::thread> writers;
  for (AppendFile* f : {&*a, &*b}) {
    writers.emplace_back([f, tag = f == &*a ? 'a' : 'b'] {
      for (int i = 0; i < 200; ++i) ASSERT_TRUE(f->write(std::string(1, tag) + std::to_string(i) + "\n"));
    });
  }
  for (auto& w : writers) w.join();
  // Read while both are still open.
  auto text = readFile(dir / "2024-03-01.log");
  ASSERT_TRUE(text) << text.error().message();
  auto lines = split(*text, '\n');
  ASSERT_EQ(lines.size(), 401u);  // the last one is empty
  int fromA = 0, fromB = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_GE(lines[i].size(), 2u) << "a line was overwritten: " << lines[i];
    (lines[i][0] == 'a' ? fromA : fromB)++;
  }
  EXPECT_EQ(fromA, 200);
  EXPECT_EQ(fromB, 200);

  // A log may be moved aside while open; what is written then follows the file.
  ASSERT_TRUE(MoveFileExW(wide(dir / "2024-03-01.log").c_str(), wide(dir / "moved.log").c_str(), 0));
  ASSERT_TRUE(a->write("after the move\n"));
  a->close();
  b->close();
  EXPECT_TRUE(readFile(dir / "moved.log")->ends_with("after the move\n"));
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
