#include "identity/window_identity.h"

#include <string>

#include "base/windows/win32.h"
#include "platform/browser_window.h"
#include "platform/windows/system_procedure.h"

namespace vn::identity {

namespace {

using win32::HWND;
using win32::procedure;
using HRESULT = long;

// Passed by pointer straight to the shell, so field order and sizes must stay those of the Windows
// GUID.
struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

// The application-user-model property set; id 5 is the application id, id 3 the icon used
// when the taskbar relaunches the window.
constexpr Guid kAppUserModel{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
constexpr Guid kPropertyStoreInterface{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
constexpr unsigned long kAppIdProperty = 5;
constexpr unsigned long kRelaunchIconProperty = 3;

struct PropertyKey {
  Guid fmtid;
  unsigned long pid;
};

// PROPVARIANT holding a wide string (VT_LPWSTR); the union is as large as the real one.
struct PropVariant {
  uint16_t vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    const wchar_t* text;
    // Not used for any value here. It gives the union its full width, 16 bytes in a 64-bit
    // program.
    struct {
      unsigned long count;
      void* items;
    } counted;
  };
};
constexpr uint16_t kWideString = 31;

struct PropertyStore;
// The interface's method table: the three IUnknown entries come first, then those of
// IPropertyStore. Calls go by position, so moving or dropping an entry, even an unused one, would
// make a call land in a different method.
struct PropertyStoreMethods {
  HRESULT(__stdcall* QueryInterface)(PropertyStore*, const Guid*, void**);
  unsigned long(__stdcall* AddRef)(PropertyStore*);
  unsigned long(__stdcall* Release)(PropertyStore*);
  HRESULT(__stdcall* GetCount)(PropertyStore*, unsigned long*);
  HRESULT(__stdcall* GetAt)(PropertyStore*, unsigned long, PropertyKey*);
  HRESULT(__stdcall* GetValue)(PropertyStore*, const PropertyKey*, PropVariant*);
  HRESULT(__stdcall* SetValue)(PropertyStore*, const PropertyKey*, const PropVariant*);
  HRESULT(__stdcall* Commit)(PropertyStore*);
};
// A COM object starts with the pointer to its method table, so the pointer the shell returns can
// be used as this type. Each call passes the object itself as the first argument.
struct PropertyStore {
  const PropertyStoreMethods* methods;
};

using LoadImageWFn = void*(__stdcall*)(void*, const wchar_t*, unsigned, int, int, unsigned);
using SendMessageWFn = intptr_t(__stdcall*)(HWND, unsigned, uintptr_t, intptr_t);
using GetPropertyStoreFn = HRESULT(__stdcall*)(HWND, const Guid*, void**);
using CoInitializeExFn = HRESULT(__stdcall*)(void*, unsigned long);
using CoUninitializeFn = void(__stdcall*)();

constexpr unsigned kImageIcon = 1, kLoadFromFile = 0x10;
constexpr unsigned kSetIcon = 0x80;
constexpr uintptr_t kBigIcon = 1, kSmallIcon = 0;

void setWindowIcon(HWND hwnd, const std::string& icoPath) {
  // Function-local statics look the address up on the first call and keep the outcome, null
  // included, for the rest of the process.
  static const auto loadImage = procedure<LoadImageWFn>(L"user32.dll", "LoadImageW");
  static const auto sendMessage = procedure<SendMessageWFn>(L"user32.dll", "SendMessageW");
  if (!loadImage || !sendMessage) return;
  const std::wstring path = win32::widen(icoPath);
  // Width and height of 0 without the default-size flag load the image at its own size.
  void* icon = loadImage(nullptr, path.c_str(), kImageIcon, 0, 0, kLoadFromFile);
  if (!icon) return;
  sendMessage(hwnd, kSetIcon, kBigIcon, reinterpret_cast<intptr_t>(icon));
  sendMessage(hwnd, kSetIcon, kSmallIcon, reinterpret_cast<intptr_t>(icon));
}

bool propertyStoreSetString(PropertyStore* store, unsigned long id, const std::string& value) {
  // An embedded null would end the wide string early and store a shortened value, so such a text
  // is refused.
  if (value.find('\0') != std::string::npos) return false;
  const std::wstring wide = win32::widen(value);
  PropertyKey key{kAppUserModel, id};
  PropVariant variant{};
  variant.vt = kWideString;
  // The variant only borrows this buffer, so wide must outlive SetValue. PropVariantClear must not
  // be used on it, since it would free memory that COM did not allocate.
  variant.text = wide.c_str();
  return store->methods->SetValue(store, &key, &variant) == 0;
}

// The shell's property store needs COM on the calling thread (a task thread of our own).
class ComOnThisThread {
 public:
  ComOnThisThread() {
    static const auto init = procedure<CoInitializeExFn>(L"ole32.dll", "CoInitializeEx");
    constexpr unsigned long kApartmentThreaded = 0x2;
    // S_OK and S_FALSE (COM already initialised on this thread) both count as success, and each
    // needs its own CoUninitialize. A negative result, such as one for a different threading mode,
    // must not be balanced by one.
    initialised_ = init && init(nullptr, kApartmentThreaded) >= 0;
  }
  ~ComOnThisThread() {
    static const auto uninit = procedure<CoUninitializeFn>(L"ole32.dll", "CoUninitialize");
    if (initialised_ && uninit) uninit();
  }
  // A copy would call CoUninitialize a second time for a single initialisation.
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  bool initialised_ = false;
};

bool setWindowIdentity(HWND hwnd, const std::string& appId, const std::string& icoPath) {
  static const auto storeFor = procedure<GetPropertyStoreFn>(L"shell32.dll", "SHGetPropertyStoreForWindow");
  if (!storeFor) return false;
  // Declared ahead of the store pointer so that its destructor runs after each Release below; the
  // store has to be let go before COM is shut down on the thread.
  ComOnThisThread com;
  void* raw = nullptr;
  if (storeFor(hwnd, &kPropertyStoreInterface, &raw) != 0 || !raw) return false;
  auto* store = static_cast<PropertyStore*>(raw);
  // The application id is required, and without it nothing is committed. The relaunch icon after
  // it is optional: its result is discarded, and the ",0" suffix selects the first icon at that
  // path.
  if (!propertyStoreSetString(store, kAppIdProperty, appId)) {
    store->methods->Release(store);
    return false;
  }
  (void)propertyStoreSetString(store, kRelaunchIconProperty, icoPath + ",0");
  const HRESULT committed = store->methods->Commit(store);
  store->methods->Release(store);
  return committed == 0;
}

}  // namespace

Result<bool> ApplyWindowIdentity(int pid, const std::string& appId, const std::string& icoPath) {
  const platform::WindowId window = platform::findBrowserWindow(pid);
  if (window == 0) return false;
  auto hwnd = reinterpret_cast<HWND>(window);
  setWindowIcon(hwnd, icoPath);
  return setWindowIdentity(hwnd, appId, icoPath);
}

}  // namespace vn::identity
