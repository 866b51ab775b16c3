#include "platform/thread_name.h"

#include <string>

#include "platform/windows/system_procedure.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetCurrentThread();
}

namespace vn::platform {

void nameThisThread(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on.
  using SetThreadDescriptionFn = long(__stdcall*)(void* thread, const wchar_t* description);
  static const auto setDescription = win32::procedure<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
  if (!setDescription) return;
  std::wstring wide(name.begin(), name.end());  // the names are ASCII
  (void)setDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace vn::platform
