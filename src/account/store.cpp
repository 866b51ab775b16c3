/*
 * Keeps the account list in memory behind one reader-writer lock and moves it to and from the
 * accounts file. Loading opens each sealed credential and remembers the sealed text beside its
 * plain value; saving reuses that text while the value is unchanged and seals anew otherwise.
 * Edits change memory only, so they reach the file with the next Save. The entries stay in file
 * order; display order is worked out from Order when a list is asked for.
 */
#include "account/store.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "account/account_file.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/random.h"
#include "base/strings.h"

namespace vn::account {

namespace {

// Marks a sealed credential in the file; Base64 tokens can never begin with it.
constexpr std::string_view kSealedPrefix = "vnp1:";

// Places such as 0 and -3 both become the largest int, so they tie behind the real places and the
// stable sort leaves them in file order.
int displayRank(int order) { return order > 0 ? order : std::numeric_limits<int>::max(); }

void sortForDisplay(std::vector<Account>& accounts) {
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const Account& a, const Account& b) { return displayRank(a.Order) < displayRank(b.Order); });
}

}  // namespace

Store::Store(std::string file, std::shared_ptr<platform::CredentialProtector> protector)
    : file_(std::move(file)), protector_(protector ? std::move(protector) : platform::newCredentialProtector()) {}

Result<std::unique_ptr<Store>> NewStore(std::string file, std::shared_ptr<platform::CredentialProtector> protector) {
  auto store = std::make_unique<Store>(std::move(file), std::move(protector));
  if (auto r = store->Load(); !r) return fail(r.error());
  return store;
}

std::string Store::openFromFile(const std::string& text, Sealed& cache) {
  if (!startsWith(text, kSealedPrefix)) {
    cache = {};  // a plain value from before sealing: sealed at the next Save
    return text;
  }
  // The sealed text is remembered before it is opened. If decoding or unsealing fails, text stays
  // set while plain is empty, and that pair is how sealForFile and credentialUnreadable recognise
  // a credential that did not open.
  cache.text = text;
  auto bytes = base64::decode(std::string_view(text).substr(kSealedPrefix.size()));
  auto plain = bytes ? protector_->unprotect(*bytes) : Result<std::string>(fail(bytes.error()));
  cache.plain = plain ? *plain : std::string();
  return cache.plain;
}

Result<std::string> Store::sealForFile(Sealed& cache, const std::string& plain) {
  // This test must come before the one for an empty value. A credential that could not be opened
  // has an empty plain value and an empty field, so it matches here and its sealed text goes back
  // to the file; the next line would wipe it.
  if (!cache.text.empty() && cache.plain == plain) return cache.text;
  if (plain.empty()) return std::string();
  auto sealed = protector_->protect(plain);
  if (!sealed) return fail(sealed.error());
  // The cache changes only once sealing has succeeded, so a failure leaves the earlier pair
  // intact.
  cache.text = std::string(kSealedPrefix) + base64::encode(*sealed);
  cache.plain = plain;
  return cache.text;
}

// The caller must hold mu_ exclusively. The new list is built aside and replaces entries_ only
// after the whole text has parsed; a credential that does not open is no failure and loads as
// empty.
Result<void> Store::loadTextLocked(std::string_view text) {
  auto parsed = parseAccountsJson(text);
  if (!parsed) return failWrap("解析账号文件失败", parsed.error());
  std::vector<Entry> entries;
  entries.reserve(parsed->size());
  for (Account& a : *parsed) {
    Entry e;
    a.ServerInfoToken = openFromFile(a.ServerInfoToken, e.token);
    a.QQAccessToken = openFromFile(a.QQAccessToken, e.qqAccessToken);
    e.account = std::move(a);
    entries.push_back(std::move(e));
  }
  entries_ = std::move(entries);
  return {};
}

Result<void> Store::LoadText(std::string_view text) {
  std::unique_lock lk(mu_);
  return loadTextLocked(text);
}

Result<void> Store::Load() {
  std::unique_lock lk(mu_);
  auto text = readFile(file_);
  if (!text) {
    // Only a missing file means an empty list. Taking any other read error the same way would let
    // the next Save replace existing accounts with nothing.
    if (text.error().is(errNotExist())) {
      entries_.clear();
      return {};
    }
    return failWrap("读取账号文件失败", text.error());
  }
  return loadTextLocked(*text);
}

Result<void> Store::Save() {
  // Exclusive although the accounts do not change, because sealing refreshes the caches inside the
  // entries. Holding it through the write also keeps two saves from reaching the file out of
  // order.
  std::unique_lock lk(mu_);
  std::vector<Account> onDisk;
  onDisk.reserve(entries_.size());
  for (Entry& e : entries_) {
    // The sealed values go into a copy; the entry keeps its plain ones.
    Account a = e.account;
    auto token = sealForFile(e.token, a.ServerInfoToken);
    if (!token) return fail(token.error());
    auto qq = sealForFile(e.qqAccessToken, a.QQAccessToken);
    if (!qq) return fail(qq.error());
    a.ServerInfoToken = std::move(*token);
    a.QQAccessToken = std::move(*qq);
    onDisk.push_back(std::move(a));
  }
  // The file holds sealed credentials only, so it is private to the user like the key.
  return writeFileAtomic(file_, encodeAccountsJson(onDisk), {.mode = 0600, .tempPattern = kAccountsTempPattern});
}

std::vector<Account> Store::List() const {
  std::vector<Account> out;
  {
    std::shared_lock lk(mu_);
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.account);
  }
  // Sorts the copies after the lock is released, so writers need not wait for it.
  sortForDisplay(out);
  return out;
}

std::optional<Account> Store::Get(std::string_view id) const {
  std::shared_lock lk(mu_);
  for (const Entry& e : entries_)
    if (e.account.ID == id) return e.account;
  return std::nullopt;
}

std::optional<Account> Store::GetByUID(std::string_view uid) const {
  std::shared_lock lk(mu_);
  for (const Entry& e : entries_)
    if (e.account.UID == uid) return e.account;
  return std::nullopt;
}

// A sealed text whose plain value stayed empty could not be opened; a new credential fills
// the account's field and seals that at the next Save.
bool Store::Entry::credentialUnreadable() const {
  auto unopened = [](const Sealed& sealed, const std::string& value) {
    return !sealed.text.empty() && sealed.plain.empty() && value.empty();
  };
  return unopened(token, account.ServerInfoToken) || unopened(qqAccessToken, account.QQAccessToken);
}

std::vector<Account> Store::UnreadableCredentials() const {
  std::vector<Account> out;
  {
    std::shared_lock lk(mu_);
    for (const Entry& e : entries_)
      if (e.credentialUnreadable()) out.push_back(e.account);
  }
  sortForDisplay(out);
  return out;
}

// The caller must hold mu_ for as long as it uses the pointer, which goes stale once entries_
// grows, shrinks or is replaced.
Store::Entry* Store::find(std::string_view id) {
  for (Entry& e : entries_)
    if (e.account.ID == id) return &e;
  return nullptr;
}

Result<void> Store::Add(Account account) {
  if (account.UID.empty()) return fail("uid 不能为空");
  if (account.ID.empty()) account.ID = newUUIDv4();
  // Comes after the id is settled, so a newly made UUID also names the profile folder.
  if (account.ProfileDir.empty()) account.ProfileDir = account.ID;
  // The check for a repeated UID, the choice of a place and the append share one hold of the lock;
  // otherwise two concurrent calls could both add the same UID.
  std::unique_lock lk(mu_);
  for (const Entry& e : entries_)
    if (e.account.UID == account.UID) return failf("UID 已存在: {}（{}）", account.UID, e.account.ID);
  if (account.Order <= 0) {
    // Starting from 0 disregards negative places: stored places 3, 0 and -1 give the new account
    // 4, and an empty list gives 1. At the largest int the place is shared instead of overflowing.
    int largest = 0;
    for (const Entry& e : entries_) largest = std::max(largest, e.account.Order);
    account.Order = largest == std::numeric_limits<int>::max() ? largest : largest + 1;
  }
  entries_.push_back(Entry{std::move(account), {}, {}});
  return {};
}

namespace {

// An empty text, 0 or false in the patch means no change, so a caller fills in just the fields it
// wants to set. ID, ProfileDir, UID and Order are not taken from the patch.
void applyPatch(Account& a, const Account& patch) {
  auto copyText = [](std::string& to, const std::string& from) {
    if (!from.empty()) to = from;
  };
  auto copyNumber = [](int64_t& to, int64_t from) {
    if (from != 0) to = from;
  };
  copyText(a.Name, patch.Name);
  copyText(a.ServerID, patch.ServerID);
  copyText(a.ServerInfoToken, patch.ServerInfoToken);
  copyNumber(a.TokenExpireAt, patch.TokenExpireAt);
  copyNumber(a.LastLoginAt, patch.LastLoginAt);
  copyText(a.Avatar, patch.Avatar);
  copyText(a.QQAccessToken, patch.QQAccessToken);
  copyText(a.QQOpenid, patch.QQOpenid);
  if (patch.NameSetByUser) a.NameSetByUser = true;
}

}  // namespace

Result<void> Store::Update(std::string_view id, const Account& patch) {
  std::unique_lock lk(mu_);
  Entry* e = find(id);
  if (!e) return failf("账号不存在: {}", id);
  applyPatch(e->account, patch);
  return {};
}

Result<Store::Patched> Store::UpdateFrom(std::string_view id, const std::function<Account(const Account&)>& decide) {
  std::unique_lock lk(mu_);
  Entry* e = find(id);
  if (!e) return failf("账号不存在: {}", id);
  // Braced initialisation runs left to right, so the old account is copied before decide is
  // called, and both are complete before the patch touches the entry.
  Patched out{e->account, decide(e->account)};
  applyPatch(e->account, out.patch);
  return out;
}

Result<void> Store::Remove(std::string_view id) {
  std::unique_lock lk(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.account.ID == id; });
  if (it == entries_.end()) return failf("账号不存在: {}", id);
  // The other places are not renumbered: removing place 2 of 3 leaves 1 and 3 until NormalizeOrder
  // or Reorder runs.
  entries_.erase(it);
  return {};
}

Result<void> Store::SetID(std::string_view oldID, std::string_view newID) {
  if (newID.empty()) return fail("新 ID 不能为空");
  std::unique_lock lk(mu_);
  // Giving an account the id it already has fails here too, because it finds itself.
  if (find(newID)) return failf("ID 已存在: {}", newID);
  Entry* e = find(oldID);
  if (!e) return failf("账号不存在: {}", oldID);
  // ProfileDir stays as it is, even where it was first derived from the old id.
  e->account.ID = std::string(newID);
  return {};
}

Result<void> Store::SetProfileDir(std::string_view id, std::string_view profileDir) {
  if (profileDir.empty()) return fail("新目录名不能为空");
  std::unique_lock lk(mu_);
  Entry* e = find(id);
  if (!e) return failf("账号不存在: {}", id);
  e->account.ProfileDir = std::string(profileDir);
  return {};
}

// Sorts pointers, so the entries keep their file order and only Order changes. Places 5, 0, 2, 2
// in file order become 3, 4, 1, 2.
bool Store::NormalizeOrder() {
  std::unique_lock lk(mu_);
  std::vector<Entry*> sorted;
  sorted.reserve(entries_.size());
  for (Entry& e : entries_) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    return displayRank(a->account.Order) < displayRank(b->account.Order);
  });
  bool changed = false;
  for (size_t i = 0; i < sorted.size(); ++i) {
    int place = static_cast<int>(i + 1);
    if (sorted[i]->account.Order != place) {
      sorted[i]->account.Order = place;
      changed = true;
    }
  }
  return changed;
}

// Builds the full sequence of indexes first and numbers it afterwards. With A, B, C, D in file
// order and the ids D, X, B, D, the sequence is D, B, A, C, so A gets place 3, B 2, C 4 and D 1.
Result<void> Store::Reorder(const std::vector<std::string>& ids) {
  std::unique_lock lk(mu_);
  std::vector<bool> taken(entries_.size(), false);
  std::vector<size_t> sequence;
  for (const std::string& id : ids) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].account.ID != id) continue;
      if (!taken[i]) {
        taken[i] = true;
        sequence.push_back(i);
      }
      break;
    }
  }
  // Reached with no place changed yet, so an empty request or one of unknown ids only leaves the
  // order as it was.
  if (sequence.empty()) return fail("没有可排序的账号");
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!taken[i]) sequence.push_back(i);
  for (size_t place = 0; place < sequence.size(); ++place)
    entries_[sequence[place]].account.Order = static_cast<int>(place + 1);
  return {};
}

}  // namespace vn::account
