#pragma once
// Windows passes a program one command-line string; these follow the rules by which
// programs built with the Microsoft C runtime split it (CommandLineToArgvW), so that an
// argument survives the round trip unchanged. Plain functions, usable on every platform.
#include <string>
#include <string_view>
#include <vector>

namespace vn::platform {

// The argument as it must appear on a command line: unchanged when it holds no blank, tab or
// double quote; otherwise quoted, with backslashes doubled where they precede a quote.
std::string quoteWindowsArg(std::string_view arg);

// Program and arguments joined by blanks, each quoted as needed.
std::string joinWindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

// The arguments a program receives for this command line, program name first.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

}  // namespace vn::platform
