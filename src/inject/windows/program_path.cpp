#include "inject/program_path.h"

#include <string>

extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* filename,
                                                                            unsigned long size);

namespace vn::inject {

std::filesystem::path osProgramPath() {
  std::wstring buffer(260, L'\0');
  for (;;) {
    const unsigned long n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<unsigned long>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace vn::inject
