// Credential protection through the Windows data-protection API, bound to the current user.
// crypt32 is loaded from the system folder by name at run time; the few declarations needed
// are written out here instead of pulling in the SDK headers.
#include "platform/credential_protector.h"

#include <cstdint>
#include <mutex>

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryExW(const wchar_t* name, void* file, unsigned long flags);
// Declared as returning void*, so crypt32() casts the result to the real function type before use.
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall LocalFree(void* memory);
__declspec(dllimport) unsigned long __stdcall GetLastError();
}

namespace vn::platform {

namespace {

using DWORD = unsigned long;
using BOOL = int;

// Must match the system's DATA_BLOB field for field, since crypt32 reads and fills it through
// pointers.
struct DataBlob {
  DWORD cbData;
  unsigned char* pbData;
};

using CryptProtectDataFn = BOOL(__stdcall*)(DataBlob* in, const wchar_t* description, DataBlob* entropy,
                                            void* reserved, void* prompt, DWORD flags, DataBlob* out);
using CryptUnprotectDataFn = BOOL(__stdcall*)(DataBlob* in, wchar_t** description, DataBlob* entropy,
                                              void* reserved, void* prompt, DWORD flags, DataBlob* out);

// Makes a call that would need to prompt the user fail instead.
constexpr DWORD kCryptProtectUIForbidden = 0x1;
// Restricts the search to the system folder, so a file of the same name beside the program or in
// the working directory is not loaded.
constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

struct Crypt32 {
  CryptProtectDataFn protect = nullptr;
  CryptUnprotectDataFn unprotect = nullptr;
};

const Crypt32& crypt32() {
  // Runs once, even when several threads come first together. A failed load is kept too: the
  // pointers stay null and every later protect() or unprotect() reports it. The module is never
  // unloaded, so the pointers stay valid.
  static const Crypt32 api = [] {
    Crypt32 a;
    void* module = LoadLibraryExW(L"crypt32.dll", nullptr, kLoadLibrarySearchSystem32);
    if (module) {
      a.protect = reinterpret_cast<CryptProtectDataFn>(GetProcAddress(module, "CryptProtectData"));
      a.unprotect = reinterpret_cast<CryptUnprotectDataFn>(GetProcAddress(module, "CryptUnprotectData"));
    }
    return a;
  }();
  return api;
}

// Borrows the bytes without copying, so the blob must not outlive the view. The const_cast is
// needed because one struct serves input and output; the calls only read their inputs.
DataBlob blobOf(std::string_view bytes) {
  return DataBlob{static_cast<DWORD>(bytes.size()),
                  reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()))};
}

// To be called once after a successful call: the system allocated the buffer and leaves it to the
// caller to free, which must wait until the bytes are copied.
std::string takeBlob(DataBlob& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

class DpapiProtector : public CredentialProtector {
 public:
  Result<std::string> protect(std::string_view plain, std::string_view entropy) override {
    if (!crypt32().protect) return fail("凭据加密失败: 无法加载 crypt32");
    // cbData has 32 bits: a size of 0x100000001 would be stored as 1, and only the first byte
    // would be sealed.
    if (plain.size() > 0xFFFFFFFFu) return fail("凭据加密失败: 数据过大");
    DataBlob in = blobOf(plain), extra = blobOf(entropy), out{};
    // Empty entropy is passed as null here and in unprotect(), so the two match. Data sealed with
    // entropy opens only with the same bytes.
    if (!crypt32().protect(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr, kCryptProtectUIForbidden,
                           &out))
      return failf("凭据加密失败: 错误码 {}", GetLastError());
    return takeBlob(out);
  }

  Result<std::string> unprotect(std::string_view sealed, std::string_view entropy) override {
    if (!crypt32().unprotect) return fail("凭据解密失败: 无法加载 crypt32");
    if (sealed.size() > 0xFFFFFFFFu) return fail("凭据解密失败: 数据过大");
    DataBlob in = blobOf(sealed), extra = blobOf(entropy), out{};
    // The null second argument declines the stored description, which would otherwise be another
    // buffer to free.
    if (!crypt32().unprotect(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr, kCryptProtectUIForbidden,
                             &out))
      return failf("凭据解密失败: 错误码 {}", GetLastError());
    return takeBlob(out);
  }
};

}  // namespace

std::string defaultProtectKeyFile() { return {}; }

// The argument is ignored because the system manages the key for the current user. The protector
// itself holds no state; all instances share the function table of crypt32().
std::shared_ptr<CredentialProtector> newCredentialProtector(std::string) {
  return std::make_shared<DpapiProtector>();
}

}  // namespace vn::platform
