/*
 * Compares a page reading with the stored account and builds a patch of what differs; an empty
 * reading means unknown and leaves its field alone.
 */
#include "refresh/profile_change.h"

namespace vn::refresh {

namespace {

void takeIfNew(std::string& patchField, const std::string& stored, const std::string& seen) {
  if (!seen.empty() && seen != stored) patchField = seen;
}

}  // namespace

ProfileChange profileChange(const account::Account& stored, const inject::CollectResult& page) {
  ProfileChange change;
  if (!stored.NameSetByUser) takeIfNew(change.patch.Name, stored.Name, page.Name);
  takeIfNew(change.patch.ServerID, stored.ServerID, page.ServerID);
  takeIfNew(change.patch.Avatar, stored.Avatar, page.Avatar);
  change.renewal = tokenRenewalPatch(stored.ServerInfoToken, page.ServerInfoToken);
  // The token and its expiry enter the patch together, so neither is written without the other.
  if (change.renewal) {
    change.patch.ServerInfoToken = change.renewal->token;
    change.patch.TokenExpireAt = change.renewal->expireAt;
  }
  return change;
}

}  // namespace vn::refresh
