// The journal on disk: what listeners announce becomes lines in the account's day file, a
// torn or foreign line never costs the others, old files go at start.
#include "health/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"
#include "base/time.h"
#include "health/journal_reader.h"
#include "support/fake_account_lookup.h"
#include "support/wait_until.h"
#include "health/local_time.h"

namespace vn::health {
namespace {

using sessions::CloseKind;
using sessions::StartOrigin;
using testing::localMs;
using testing::localTime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the label's folder when needed and replaces the file's content, so a test can lay down
// files before a journal opens.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<EventType> typesOf(const std::vector<Event>& events) {
  std::vector<EventType> out;
  for (const auto& e : events) out.push_back(e.type);
  return out;
}

// The clock starts at 23:58 and moves only when a test advances it, so lines can be placed exactly
// on either side of midnight.
class JournalTest : public ::testing::Test {
 protected:
  // The journal shares the fixture's clock, so advancing it after opening changes the time of
  // later lines.
  std::shared_ptr<Journal> open() {
    return Journal::Open({.dataDir = dir.path(), .accounts = accounts, .clock = clock});
  }
  fs::path dayFile(const std::string& label, const std::string& date) {
    return fs::path(dir.path()) / "logs" / label / journalFileName(date);
  }

  static account::Account stored(std::string id, std::string uid, std::string profileDir, std::string name = {}) {
    account::Account a;
    a.ID = std::move(id);
    a.UID = std::move(uid);
    a.ProfileDir = std::move(profileDir);
    a.Name = std::move(name);
    return a;
  }
  std::shared_ptr<testsupport::FakeAccountLookup> twoAccounts() {
    auto lookup = std::make_shared<testsupport::FakeAccountLookup>();
    lookup->add(stored("acc-a", "10001", "10001", "铁血"));
    // No folder and no name: this account is filed under its id and shown by its uid.
    lookup->add(stored("acc-b", "10002", ""));
    return lookup;
  }

  testing::ScratchDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(localTime(2026, 3, 10, 23, 58));
  std::shared_ptr<testsupport::FakeAccountLookup> accounts = twoAccounts();
};

TEST_F(JournalTest, AnnouncementsBecomeLinesInTheAccountsDayFileInOrder) {
  auto journal = open();
  journal->startRequested("acc-a", StartOrigin::Scheduler);
  journal->cameOnline("acc-a", nullptr);
  clock->advance(1min);
  journal->sessionClosed("acc-a", CloseKind::KickOut, "其他终端登录（账号重复登录）");
  // Announced at 23:59 and due 15 minutes later, at 00:14 the next day. The line is still filed
  // under the day on which it was announced.
  journal->reloginArmed("acc-a", clock->now() + 15min, "其他终端登录（账号重复登录）");
  clock->advance(2min);  // past midnight: the next lines go to the next day's file
  journal->reloginFired("acc-a");
  journal->startRequested("acc-a", StartOrigin::Relogin);
  journal->credentialRenewed("acc-a");
  journal->captureAdopted("acc-b");
  // The files are read directly further down, so what is queued has to be on disk first.
  journal->flush();

  // The range spans both days, so the reader has to join two files in order. acc-b's line must not
  // appear among these events.
  std::vector<Event> events = journal->events("acc-a", localMs(2026, 3, 10, 0), localMs(2026, 3, 11, 23));
  EXPECT_EQ(typesOf(events), (std::vector{EventType::Start, EventType::Online, EventType::Closed,
                                          EventType::ReloginArmed, EventType::ReloginFired, EventType::Start,
                                          EventType::CredentialRenewed}));
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].origin, "scheduler");
  EXPECT_EQ(events[0].id, "acc-a");
  EXPECT_EQ(events[0].at, localMs(2026, 3, 10, 23, 58));
  EXPECT_EQ(events[2].kind, "kick-out");
  EXPECT_EQ(events[2].reason, "其他终端登录（账号重复登录）");
  EXPECT_EQ(events[3].due, localMs(2026, 3, 10, 23, 59) + 15 * 60'000);
  EXPECT_EQ(events[5].origin, "relogin");

  // Split by local day, one JSON object per line; an account without a profile folder is
  // filed under its id.
  const std::string first = slurp(dayFile("10001", "2026-03-10"));
  // Start, online, close and the armed re-login came before midnight; the other three lines belong
  // to the next file.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 4);
  // Compares the exact text, which fixes the field names and their order and shows that fields
  // without a value are left out.
  EXPECT_EQ(first.substr(0, first.find('\n')),
            R"({"t":)" + std::to_string(localMs(2026, 3, 10, 23, 58)) + R"(,"type":"start","id":"acc-a","origin":"scheduler"})");
  EXPECT_TRUE(fs::exists(dayFile("10001", "2026-03-11")));
  EXPECT_TRUE(fs::exists(dayFile("acc-b", "2026-03-11")));
  // A window that ends before the later lines leaves them out.
  EXPECT_EQ(journal->events("acc-a", localMs(2026, 3, 10, 0), localMs(2026, 3, 10, 23, 59)).size(), 4u);
}

TEST_F(JournalTest, TornAndForeignLinesAreSkippedAndTheNextLineStartsOnItsOwn) {
  const std::string good1 = R"({"t":1773100000000,"type":"start","id":"acc-a","origin":"user"})";
  const std::string good2 = R"({"t":1773100001000,"type":"online","id":"acc-a"})";
  struct Case {
    const char* name;
    std::string text;
    size_t events;
  };
  // Each bad line costs only itself: blank lines, other JSON and unknown event types are dropped
  // while their neighbours are read. The last case gives its length of 4 explicitly, since its NUL
  // byte would otherwise end the string after two bytes.
  const Case cases[] = {
      {"clean", good1 + "\n" + good2 + "\n", 2},
      {"torn last line", good1 + "\n" + good2 + "\n" + R"({"t":1773100002000,"type":"clo)", 2},
      {"garbage in between", good1 + "\nnot json at all\n\n[1,2]\n" + R"({"t":5,"type":"warp"})" + "\n" + good2 + "\n", 2},
      {"a torn line that a later write closed", good1 + "\n" + R"({"t":17731)" + "\n" + good2 + "\n", 2},
      {"an event without its time", R"({"type":"online","id":"acc-a"})" "\n" + good2 + "\n", 1},
      {"invalid UTF-8 and NUL bytes", std::string("\xff\xfe\0\x01", 4) + "\n" + good2 + "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalReader reader;
    std::vector<Event> events;
    reader.parseText(c.text, events);
    EXPECT_EQ(events.size(), c.events);
  }

  // Appending to a file whose last line was torn: the torn line stays unreadable, the new one
  // reads, and so does everything before.
  put(dayFile("10001", "2026-03-10"), good1 + "\n" + R"({"t":1773100002000,"type":"clo)");
  auto journal = open();
  // The journal has to end the torn line before adding its own. Otherwise both would run together
  // into one unreadable line, and a single event would be left instead of two.
  journal->cameOnline("acc-a", nullptr);
  journal->flush();
  JournalReader reader;
  std::vector<Event> events;
  reader.readFile(dayFile("10001", "2026-03-10"), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::Start);
  EXPECT_EQ(events[1].type, EventType::Online);
  EXPECT_EQ(events[1].at, localMs(2026, 3, 10, 23, 58));
}

TEST_F(JournalTest, OpeningPrunesDayFilesOlderThanThirtyDaysOnly) {
  // "Today" is 2026-03-10: 30 days back is 2026-02-08.
  const fs::path keepLog = fs::path(dir.path()) / "logs" / "10001" / "2026-01-01.log";
  put(dayFile("10001", "2026-02-07"), "old\n");
  put(dayFile("10001", "2026-02-08"), "kept\n");
  put(dayFile("acc-b", "2025-12-31"), "old\n");
  put(dayFile("acc-b", "2026-03-10"), "kept\n");
  // Far older than the limit, but a task log in the same folder, so age alone must not be enough
  // to delete a file.
  put(keepLog, "task log lines are not the journal's\n");
  // Has the extension but no date in its name, so no age can be worked out and it has to stay.
  put(fs::path(dir.path()) / "logs" / "10001" / "events-notes.jsonl", "not a day file\n");
  // The journal is dropped at once, because the old files have to be gone by the time opening and
  // closing are done.
  open();
  EXPECT_FALSE(fs::exists(dayFile("10001", "2026-02-07")));
  EXPECT_FALSE(fs::exists(dayFile("acc-b", "2025-12-31")));
  EXPECT_TRUE(fs::exists(dayFile("10001", "2026-02-08")));
  EXPECT_TRUE(fs::exists(dayFile("acc-b", "2026-03-10")));
  EXPECT_TRUE(fs::exists(keepLog));
  EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "logs" / "10001" / "events-notes.jsonl"));
}

TEST_F(JournalTest, SummaryCoversEveryAccountWithStateCarriedFromEarlierDays) {
  auto journal = open();
  // acc-a came online two days before the window and is still running; acc-b was kicked out
  // inside it.
  journal->record({.at = localMs(2026, 3, 8, 9), .type = EventType::Online, .id = "acc-a"});
  journal->record({.at = localMs(2026, 3, 10, 12), .type = EventType::Online, .id = "acc-b"});
  journal->record({.at = localMs(2026, 3, 10, 13), .type = EventType::Closed, .id = "acc-b", .kind = "ban",
                   .reason = "账号被封禁"});
  const int64_t from = localMs(2026, 3, 10, 0), to = localMs(2026, 3, 11, 0);
  // The last argument holds the ids running now. It is what lets acc-a's open session last until
  // "now" instead of ending at its last event.
  auto summary = journal->summary(from, to, {"acc-a"});
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].label, "10001");
  EXPECT_EQ(summary[0].name, "铁血");
  // acc-b has no name, so the summary shows its uid.
  EXPECT_EQ(summary[1].name, "10002");
  const int64_t now = clock->nowUnixMs();
  // acc-a has no event inside the window at all. Its span exists only because the online event of
  // 8 March is still looked up, then cut to the window's start and to the clock's 23:58.
  EXPECT_EQ(summary[0].health.spans, (std::vector<OnlineSpan>{{from, now}}));
  // Online at 12:00 and closed at 13:00, which is one hour in milliseconds.
  EXPECT_EQ(summary[1].health.onlineMs, 3'600'000);
  EXPECT_EQ(summary[1].health.closes.at("ban"), 1);
  ASSERT_TRUE(summary[1].health.lastClose);
  EXPECT_EQ(summary[1].health.lastClose->reason, "账号被封禁");
}

TEST_F(JournalTest, SessionsAKillLeftOpenAreClosedAtTheLastHeartbeatAsAProgramExitOnce) {
  const int64_t t0 = clock->nowUnixMs();
  const std::string heartbeat = Heartbeat::pathIn(dir.path());
  {
    auto journal = open();
    journal->startRequested("acc-a", StartOrigin::User);
    journal->cameOnline("acc-a", nullptr);
    journal->startRequested("acc-b", StartOrigin::User);
    journal->cameOnline("acc-b", nullptr);
    journal->sessionClosed("acc-b", CloseKind::KickOut, "其他终端登录（账号重复登录）");
    // The minute's beats while acc-a is online: the program was alive at t0 + 2 minutes.
    for (int beat = 1; beat <= 2; ++beat) {
      clock->advance(kHeartbeatEvery);
      ASSERT_TRUE(testsupport::waitUntil([&] { return Heartbeat::read(heartbeat) == clock->nowUnixMs(); }));
    }
    journal->flush();
  }  // killed: no close is ever written
  const int64_t aliveAt = t0 + 2 * 60'000;
  clock->advance(10min);

  auto journal = open();
  const auto a = journal->events("acc-a", t0, clock->nowUnixMs());
  ASSERT_EQ(typesOf(a), (std::vector{EventType::Start, EventType::Online, EventType::Closed}));
  EXPECT_EQ(a.back().at, aliveAt);
  EXPECT_EQ(a.back().kind, "program-exit");
  EXPECT_EQ(a.back().reason, "程序意外退出");
  const auto b = journal->events("acc-b", t0, clock->nowUnixMs());
  EXPECT_EQ(typesOf(b), (std::vector{EventType::Start, EventType::Online, EventType::Closed}));
  EXPECT_EQ(b.back().kind, "kick-out");
  // The health view's session now ends at the heartbeat, not at the online event.
  const auto summary = journal->summary(t0, clock->nowUnixMs(), {});
  ASSERT_EQ(summary[0].id, "acc-a");
  EXPECT_EQ(summary[0].health.onlineMs, aliveAt - t0);

  journal.reset();
  EXPECT_EQ(typesOf(open()->events("acc-a", t0, clock->nowUnixMs())).size(), 3u) << "closed once";
}

TEST_F(JournalTest, WithoutAHeartbeatALeftOpenSessionClosesAtTheRunsLastLine) {
  const int64_t t0 = clock->nowUnixMs();
  {
    auto journal = open();
    journal->startRequested("acc-a", StartOrigin::User);
    clock->advance(30s);
    journal->startRequested("acc-b", StartOrigin::Scheduler);  // the run's last line
    journal->flush();
  }
  clock->advance(1h);
  auto journal = open();
  for (const char* id : {"acc-a", "acc-b"}) {
    const auto events = journal->events(id, t0, clock->nowUnixMs());
    ASSERT_EQ(typesOf(events), (std::vector{EventType::Start, EventType::Closed})) << id;
    EXPECT_EQ(events.back().at, t0 + 30'000) << id;
    EXPECT_EQ(events.back().kind, "program-exit") << id;
  }
}

TEST_F(JournalTest, TheHeartbeatIsWrittenOnlyWhileASessionIsOpen) {
  const std::string heartbeat = Heartbeat::pathIn(dir.path());
  auto journal = open();
  clock->advance(kHeartbeatEvery * 3);
  EXPECT_FALSE(fs::exists(heartbeat));
  journal->startRequested("acc-a", StartOrigin::User);
  clock->advance(kHeartbeatEvery);
  ASSERT_TRUE(testsupport::waitUntil([&] { return Heartbeat::read(heartbeat) == clock->nowUnixMs(); }));
  const auto lastBeat = Heartbeat::read(heartbeat);
  journal->sessionClosed("acc-a", CloseKind::UserStop, "手动停止");
  clock->advance(kHeartbeatEvery * 3);
  EXPECT_EQ(Heartbeat::read(heartbeat), lastBeat);
}

}  // namespace
}  // namespace vn::health
