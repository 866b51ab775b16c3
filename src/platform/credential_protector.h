#pragma once
// Protection of stored credentials for the current user of this machine. A protected value
// is opaque bytes that only the same user on the same machine can turn back into the plain
// text; anyone who copies the data directory elsewhere gets nothing usable.
//
// Windows: the system's data-protection API (CryptProtectData).
// Elsewhere: AES-256-GCM under a random per-user key kept outside the data directory, at
// $VN_PROTECT_KEY_FILE, else $XDG_CONFIG_HOME/vn-desktop/protect.key, else
// $HOME/.config/vn-desktop/protect.key (file 0600, folder 0700).
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::platform {

class CredentialProtector {
 public:
  virtual ~CredentialProtector() = default;
  // entropy: a fixed value of the caller's that must be given again to unprotect (the
  // data-protection API's optional entropy). It binds the protected bytes to that use; it is
  // never a key, and elsewhere it is authenticated with the bytes, not used to derive one.
  virtual Result<std::string> protect(std::string_view plain, std::string_view entropy = {}) = 0;
  // Fails for bytes protected by another user, machine or key or with other entropy, and for
  // damaged bytes.
  virtual Result<std::string> unprotect(std::string_view sealed, std::string_view entropy = {}) = 0;
};

// The protector of the current user. keyFile overrides where the key lives on systems that
// keep it in a file (tests); it is ignored on Windows. Safe to share between threads.
std::shared_ptr<CredentialProtector> newCredentialProtector(std::string keyFile = {});

// Where newCredentialProtector() keeps its key when no path is given (empty on Windows).
std::string defaultProtectKeyFile();

}  // namespace vn::platform
