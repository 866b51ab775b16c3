// Outside input reaching the account layer: server-info tokens (pasted by the user, captured
// from pages, synchronised from the cloud) and the text of accounts.json.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "account/account_file.h"
#include "account/store.h"
#include "account/token.h"
#include "platform/credential_protector.h"

namespace {

struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vn-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

vn::account::Store& store() {
  static Scratch scratch;
  static auto protector = [] {
    auto p = vn::platform::newCredentialProtector(scratch.dir + "/protect.key");
    (void)p->protect("");  // makes the key, so sealed values in the input meet a real tag check
    return p;
  }();
  static vn::account::Store s(scratch.dir + "/accounts.json", protector);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto info = vn::account::ParseToken(input); info) {
    // Whatever parsed came out of the decoded head, which cannot be longer than the input.
    if (info->ServerID.size() + info->Platform.size() + info->WSURL.size() + info->UID.size() > size) std::abort();
  }

  if (store().LoadText(input)) {
    // What was read can be written and read back to the same list.
    auto list = store().List();
    auto again = vn::account::parseAccountsJson(vn::account::encodeAccountsJson(list));
    if (!again || *again != list) std::abort();
  }
  return 0;
}
