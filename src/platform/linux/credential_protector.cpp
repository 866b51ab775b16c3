/*
 * Encrypts and decrypts short secrets under one random 32-byte key kept in a file. Both directions
 * first obtain the key through loadKey, which caches it in memory under a mutex, and then do the
 * cryptography on their own copy after the lock is released. When encryption finds no key file,
 * createKey makes one, and processes that race for it end up sharing the winner's key. The file's
 * location is settled when the protector is built, so later changes to the environment do not move
 * it.
 */
#include "platform/credential_protector.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/atomic_file.h"
#include "base/os_error.h"
#include "base/random.h"

namespace vn::platform {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Written as the first byte of each sealed value and also authenticated. openSealed accepts only
// this number, so raising it makes values already stored unreadable unless the old layout is still
// handled.
constexpr unsigned char kFormatVersion = 1;

const char* envOrNull(const char* name) {
  // A variable that is set but empty counts as unset, so defaultProtectKeyFile moves on to its
  // next choice.
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// "/a/key" gives "/a", "/key" gives "/", and a bare "key" gives "." so that createKey can always
// append a file name to the result.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Releases the context on every way out of seal and openSealed. Allocation may fail and leave p
// null, which is why both test it before any other call.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// AES-256-GCM with the format byte and the caller's entropy as associated data: version,
// nonce, ciphertext, tag. Values sealed without entropy keep opening as before.
Result<std::string> seal(const std::string& key, std::string_view plain, std::string_view entropy) {
  // GCM breaks down if a nonce repeats under the same key, so each call draws a new one. It is
  // stored in the clear because openSealed needs it.
  std::string nonce = randomBytes(kNonceSize);
  std::string out;
  // A 5-byte secret takes 1 + 12 + 5 + 16 = 34 bytes: version at 0, nonce at 1 to 12, ciphertext
  // at 13 to 17, tag at 18 to 33.
  out.resize(1 + kNonceSize + plain.size() + kTagSize);
  out[0] = static_cast<char>(kFormatVersion);
  out.replace(1, kNonceSize, nonce);
  auto* u = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx;
  int len = 0;
  // The order is fixed: cipher, nonce length, key and nonce, associated data, text, final, tag. A
  // null output pointer marks input as associated data, and the first failing step skips the rest.
  bool ok = ctx.p && EVP_EncryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.p, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
            EVP_EncryptUpdate(ctx.p, nullptr, &len, &kFormatVersion, 1) == 1 &&
            (entropy.empty() || EVP_EncryptUpdate(ctx.p, nullptr, &len, reinterpret_cast<const unsigned char*>(entropy.data()),
                                                  static_cast<int>(entropy.size())) == 1) &&
            EVP_EncryptUpdate(ctx.p, u + 1 + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.p, u + 1 + kNonceSize + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, kTagSize, u + 1 + kNonceSize + plain.size()) == 1;
  if (!ok) return fail("凭据加密失败");
  return out;
}

Result<std::string> openSealed(const std::string& key, std::string_view sealed, std::string_view entropy) {
  // The shortest valid value is 29 bytes, an empty secret. The size test must come first: it keeps
  // sealed[0] in range and textLen below from wrapping around.
  if (sealed.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kFormatVersion)
    return fail("凭据解密失败: 数据格式不对");
  auto* u = reinterpret_cast<const unsigned char*>(sealed.data());
  size_t textLen = sealed.size() - 1 - kNonceSize - kTagSize;
  std::string plain(textLen, '\0');
  unsigned char tag[kTagSize];
  std::copy(u + 1 + kNonceSize + textLen, u + sealed.size(), tag);
  CipherCtx ctx;
  int len = 0;
  // Must feed the version byte and the entropy exactly as seal did, or the tag will not match.
  // Text lands in plain before it is verified; only the final call compares the tag, so plain may
  // not be used until ok is true.
  bool ok = ctx.p && EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.p, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), u + 1) == 1 &&
            EVP_DecryptUpdate(ctx.p, nullptr, &len, u, 1) == 1 &&
            (entropy.empty() || EVP_DecryptUpdate(ctx.p, nullptr, &len, reinterpret_cast<const unsigned char*>(entropy.data()),
                                                  static_cast<int>(entropy.size())) == 1) &&
            EVP_DecryptUpdate(ctx.p, reinterpret_cast<unsigned char*>(plain.data()), &len, u + 1 + kNonceSize,
                              static_cast<int>(textLen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.p, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  // A failed tag check means another key (another user or machine) or altered bytes.
  if (!ok) return fail("凭据解密失败: 密钥不符或数据已损坏");
  return plain;
}

Result<std::string> readKey(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return fail(bytes.error());
  // A wrong size is a different error from a missing file, so loadKey reports it and does not go
  // on to create a new key.
  if (bytes->size() != kKeySize) return failf("凭据密钥文件已损坏: {}", path);
  return std::move(*bytes);
}

// Makes the key file exactly once, even when several processes race: the new key is written
// to a private temporary file and linked into place, which fails instead of overwriting.
Result<std::string> createKey(const std::string& path) {
  // The temporary file sits beside the target because a hard link cannot cross file systems.
  std::string dir = parentOf(path);
  if (auto r = makeDirs(dir, 0700); !r) return fail(r.error());
  std::string key = randomBytes(kKeySize);
  std::string temp;
  int fd = -1;
  // Only a name that is already taken leads to another try; any other error ends the search at
  // once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "/protect-" + std::to_string(static_cast<uint32_t>(randomUint64())) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return fail(pathError("open", temp, errno));
  }
  if (fd < 0) return fail(pathError("open", temp, EEXIST));
  // Synced before linking, so the final name does not appear ahead of the key's contents. A short
  // write counts as failure.
  bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  int writeErr = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return fail(pathError("write", temp, writeErr));
  }
  int linked = ::link(temp.c_str(), path.c_str());
  // Saved because the unlink below may overwrite errno.
  int linkErr = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (linkErr == EEXIST) return readKey(path);  // another process was first: use its key
    return fail(Error("link " + temp + " " + path + ": " + errnoText(linkErr)));
  }
  return key;
}

class KeyFileProtector : public CredentialProtector {
 public:
  explicit KeyFileProtector(std::string path) : path_(std::move(path)) {}

  Result<std::string> protect(std::string_view plain, std::string_view entropy) override {
    auto key = loadKey(true);
    if (!key) return fail(key.error());
    return seal(*key, plain, entropy);
  }

  Result<std::string> unprotect(std::string_view sealed, std::string_view entropy) override {
    auto key = loadKey(false);
    if (!key) return fail(key.error());
    return openSealed(*key, sealed, entropy);
  }

 private:
  // The key is read once; only protecting may create it, since nothing protected under a
  // key that does not exist yet could be opened with a new one.
  Result<std::string> loadKey(bool create) {
    // Held through reading and creating, so simultaneous first calls load the key once. Callers
    // receive a copy and need no lock to use it.
    std::lock_guard lk(mu_);
    if (!key_.empty()) return key_;
    if (path_.empty()) return fail("凭据密钥位置未知: 未设置 HOME");
    auto key = readKey(path_);
    // Just a missing file leads to creation; a damaged or unreadable one falls through to the
    // error below. Failures are not cached, so the next call tries again.
    if (!key && key.error().is(errNotExist()) && create) key = createKey(path_);
    if (!key) return failWrap("读取凭据密钥失败", key.error());
    key_ = std::move(*key);
    return key_;
  }

  std::mutex mu_;
  std::string path_;
  // Empty means not loaded yet; guarded by mu_.
  std::string key_;
};

}  // namespace

// The explicit path wins, then the configuration directory, then the home directory: HOME=/home/u
// gives /home/u/.config/vn-desktop/protect.key. With none of them usable the result is empty,
// which loadKey turns into an error.
std::string defaultProtectKeyFile() {
  if (const char* explicitPath = envOrNull("VN_PROTECT_KEY_FILE")) return explicitPath;
  // A relative XDG_CONFIG_HOME is invalid by definition and must be ignored.
  if (const char* config = envOrNull("XDG_CONFIG_HOME"); config && config[0] == '/') return std::string(config) + "/vn-desktop/protect.key";
  if (const char* home = envOrNull("HOME")) return std::string(home) + "/.config/vn-desktop/protect.key";
  return {};
}

std::shared_ptr<CredentialProtector> newCredentialProtector(std::string keyFile) {
  return std::make_shared<KeyFileProtector>(keyFile.empty() ? defaultProtectKeyFile() : std::move(keyFile));
}

}  // namespace vn::platform
