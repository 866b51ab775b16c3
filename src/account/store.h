#pragma once
// The account list, kept in memory and persisted to accounts.json on request. Every
// operation may be called from any thread; readers get copies, never references.
//
// Credentials (serverInfoToken, qqAccessToken) are sealed for the current user on disk and
// plain in memory. A sealed value that cannot be opened here (another user, machine or key)
// reads as empty, but its sealed text is written back unchanged until the account receives a
// new credential, so a lost or replaced key never wipes credentials from the file.
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "base/error.h"
#include "platform/credential_protector.h"

namespace vn::account {

// The temporary file of a Save (writeFileAtomic's pattern), in the folder of the store's file.
inline constexpr const char* kAccountsTempPattern = "accounts-*.tmp";

class Store {
 public:
  // protector: how credentials are sealed; null means the current user's default.
  Store(std::string file, std::shared_ptr<platform::CredentialProtector> protector = nullptr);

  // Replaces the list with the file's content; a missing file gives an empty list. On a
  // failure the list stays as it was.
  Result<void> Load();
  // Load from the given file content instead of reading the file.
  Result<void> LoadText(std::string_view text);
  // Writes the list to the file, atomically; the previous file survives any failure.
  Result<void> Save();

  // Copies in display order: by Order, places of 0 or less last, ties in file order.
  std::vector<Account> List() const;
  std::optional<Account> Get(std::string_view id) const;
  std::optional<Account> GetByUID(std::string_view uid) const;

  // Takes the record; an empty ID gets a new UUID, an empty ProfileDir the ID, an Order of 0
  // or less the place after the last.
  Result<void> Add(Account account);
  // Copies the patch's non-empty fields among Name, ServerID, ServerInfoToken, TokenExpireAt,
  // LastLoginAt, Avatar, QQAccessToken, QQOpenid, and sets NameSetByUser when the patch has
  // it. Nothing can be cleared this way.
  Result<void> Update(std::string_view id, const Account& patch);
  // Asks decide for a patch given the account as it is stored at this moment and applies it
  // as Update does, under one hold of the lock: no other change can come in between the
  // decision and the write; decide runs under that lock and must not call the store. Returns
  // the account as it was and the patch that was applied.
  struct Patched {
    Account before;
    Account patch;
  };
  Result<Patched> UpdateFrom(std::string_view id, const std::function<Account(const Account& stored)>& decide);
  Result<void> Remove(std::string_view id);
  Result<void> SetID(std::string_view oldID, std::string_view newID);
  Result<void> SetProfileDir(std::string_view id, std::string_view profileDir);
  // Numbers the places 1, 2, 3, … in display order; true when any place changed.
  bool NormalizeOrder();
  // Puts the named accounts first, in the given order (unknown ids and repeats skipped), the
  // rest after them in file order, and numbers the places from 1.
  Result<void> Reorder(const std::vector<std::string>& ids);

  // The accounts, in display order, that hold a stored credential the current key could not
  // open (kept in the file as it was) and have received no new credential since.
  std::vector<Account> UnreadableCredentials() const;

  const std::string& file() const { return file_; }

 private:
  // What was last written to (or read from) the file for one credential field, and the plain
  // value it stands for; reused while the field keeps that value.
  struct Sealed {
    std::string text;
    std::string plain;
  };
  struct Entry {
    Account account;
    Sealed token;
    Sealed qqAccessToken;

    bool credentialUnreadable() const;
  };

  Entry* find(std::string_view id);
  Result<void> loadTextLocked(std::string_view text);
  Result<std::string> sealForFile(Sealed& cache, const std::string& plain);
  std::string openFromFile(const std::string& text, Sealed& cache);

  mutable std::shared_mutex mu_;
  std::string file_;
  std::shared_ptr<platform::CredentialProtector> protector_;
  std::vector<Entry> entries_;
};

// Opens the store on the file and loads it; a load failure makes no store.
Result<std::unique_ptr<Store>> NewStore(std::string file,
                                        std::shared_ptr<platform::CredentialProtector> protector = nullptr);

}  // namespace vn::account
