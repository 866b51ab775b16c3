/*
 * Gives every store test a scratch directory, a path for the accounts file and a credential
 * protector, with two ways to get a Store over them. open() goes through NewStore, while
 * fromText() parses JSON text handed to it. Both turn a failed result into an exception, so a
 * broken setup never hands the test a null store.
 */
#pragma once
// A store on accounts.json in a scratch folder, with its own key file.
#include <fmt/format.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "account/store.h"
#include "base/scratch_dir.h"
#include "platform/credential_protector.h"

namespace vn::account {

// Readable failure output for gtest.
inline void PrintTo(const Account& a, std::ostream* os) {
  *os << fmt::format("{{id={} dir={} uid={} name={} server={} login={} token={} expire={} avatar={} qq={} openid={} order={}}}",
                     a.ID, a.ProfileDir, a.UID, a.Name, a.ServerID, a.LastLoginAt, a.ServerInfoToken, a.TokenExpireAt,
                     a.Avatar, a.QQAccessToken, a.QQOpenid, a.Order);
}

}  // namespace vn::account

namespace vn::account::testing {

struct StoreFixture {
  // Must stay the first member: file and protector are initialized from it, in declaration order.
  vn::testing::ScratchDir dir;
  std::string file = dir / "data/accounts.json";
  std::shared_ptr<platform::CredentialProtector> protector = platform::newCredentialProtector(dir / "key/protect.key");

  std::unique_ptr<Store> open() const {
    auto s = NewStore(file, protector);
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }
  std::unique_ptr<Store> fromText(std::string_view text) const {
    auto s = std::make_unique<Store>(file, protector);
    if (auto r = s->LoadText(text); !r) throw std::runtime_error(r.error().message());
    return s;
  }
};

inline Account accountWith(std::string id, std::string uid, int order = 0) {
  Account a;
  a.ID = std::move(id);
  // Copied from a.ID, because id has already been moved from.
  a.ProfileDir = a.ID;
  a.UID = std::move(uid);
  a.Order = order;
  return a;
}

}  // namespace vn::account::testing
