#pragma once
// The privileged half of an update on Linux: the helper that the package installs, owned by
// root, runs as root with the package the program downloaded and what the program verified it
// as. The package lies in the user's data folder, where any process of that user can replace
// it at any moment, also while an administrator types the password; so the helper trusts none
// of it: it copies the package into a folder only root can reach, checks size, digest and
// signature of that copy, installs the copy and removes the folder.
//
// The arguments come from an unprivileged caller and are data only: nothing passes through a
// shell, the copy's name is fixed and the package tool is a fixed program. What a test changes
// (package tool, work folder, key) is a C++ value handed to these functions; the shipped
// helper's main takes none of it from its arguments or its environment.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "trust/signing_key.h"

namespace vn::selfupdate::rootinstall {

// Exit statuses of the helper besides those of the package tool.
inline constexpr int kBadArguments = 64;    // the arguments are not what the program passes
inline constexpr int kRefusedPackage = 65;  // the package is not the verified one, or cannot be read
inline constexpr int kNoWorkFolder = 73;    // the root-only work folder could not be made

struct Request {
  std::filesystem::path package;  // absolute, ending in ".deb"
  int64_t size = 0;               // 1 .. kMaxInstallerBytes
  std::string sha256;             // 64 lower-case hexadecimal digits
  std::string signature;          // base64; empty: none given
};

// Exactly <package> <size> <sha256> <signature, or "-" for none>; anything else is refused
// with its reason.
Result<Request> parseArguments(const std::vector<std::string>& args);

struct Tools {
  // Where the work folder is made (mode 0700, owned by the helper's user).
  std::filesystem::path workBase = "/var/tmp";
  // Run with the verified copy's path appended, with exactly `environment`.
  std::vector<std::string> packageTool = {"/usr/bin/apt-get", "install", "-y"};
  // apt's configuration prompts would wait for an answer nobody can give.
  std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive"};
  // The key the copy must be signed with; none: the digest alone decides, as in the program.
  // An error refuses every package.
  Result<std::optional<trust::PublicKey>> signingKey = std::optional<trust::PublicKey>{};
};

// The shipped helper's tools: the defaults, and the key the program checks with, from the
// program's folder (the one above the helper's own). A key file that someone other than root
// could have written is refused.
Tools installedTools();

// Copies, verifies and installs: the package tool's exit status, or the refusal before it ran.
Result<int> installVerifiedCopy(const Request& request, const Tools& tools);

// The helper's whole run: its arguments after the program name → its exit status. Refusals
// are written to standard error.
int runHelper(const std::vector<std::string>& args, const Tools& tools);

}  // namespace vn::selfupdate::rootinstall
