/*
 * Builds a Windows command line from separate arguments and splits one into arguments again.
 * Joining passes each piece through quoteWindowsArg(); splitting reads the program name by simpler
 * rules than the arguments, where backslashes and doubled quotes have a meaning.
 */
#include "platform/process_command_line.h"

namespace vn::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quoteWindowsArg(std::string_view arg) {
  // Without the quotes an empty argument would vanish among the blanks.
  if (arg.empty()) return "\"\"";
  bool hasBlank = arg.find_first_of(" \t") != std::string_view::npos;
  bool hasQuote = arg.find('"') != std::string_view::npos;
  if (!hasBlank && !hasQuote) return std::string(arg);

  std::string out;
  out.reserve(arg.size() + 8);
  if (hasBlank) out.push_back('"');
  // Length of the backslash run just before the current character. The run is already copied, so
  // appending its length again doubles it: for a\"b one backslash is copied and two are added,
  // giving a\\\"b.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes read as escapes only right before a quote: double them there, and
      // escape the quote itself.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (hasBlank) {
    out.append(backslashes, '\\');  // they now precede the closing quote
    out.push_back('"');
  }
  return out;
}

std::string joinWindowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteWindowsArg(program);
  for (const auto& a : args) {
    line.push_back(' ');
    line += quoteWindowsArg(a);
  }
  return line;
}

std::vector<std::string> splitWindowsCommandLine(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && isBlank(s[i])) ++i;
  // A blank line gives an empty list, without even a program name.
  if (i >= n) return out;

  // The program name knows no escapes: a quoted part runs to the next quote.
  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    if (s[i] == '"') {
      quoted = !quoted;
    } else if (isBlank(s[i]) && !quoted) {
      break;
    } else {
      program.push_back(s[i]);
    }
  }
  out.push_back(std::move(program));

  while (true) {
    while (i < n && isBlank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    while (i < n) {
      char c = s[i];
      if (isBlank(c) && !inQuotes) break;
      if (c == '\\') {
        size_t k = 0;
        while (i < n && s[i] == '\\') ++k, ++i;
        if (i < n && s[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two give one
          // backslash, and the quote stays at i for the next pass, which opens or closes quoting
          // with it.
          arg.append(k / 2, '\\');
          if (k % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(k, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b" gives
        // a"b.
        if (inQuotes && i + 1 < n && s[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          inQuotes = !inQuotes;
          ++i;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Added even when empty, so that "" arrives as an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace vn::platform
