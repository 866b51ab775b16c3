#include "identity/window_identity.h"

#include <cstdlib>

#include "identity/icon_images.h"
#include "identity/linux/dress_keeper.h"
#include "identity/linux/window_dress.h"
#include "platform/browser_window.h"

namespace vn::identity {

Result<bool> ApplyWindowIdentity(int pid, const std::string& appId, const std::string& icoPath) {
  // The icon and the display first: without them no window will ever be dressed, and the
  // search must not mistake that for a window that has not shown yet.
  auto images = loadIconImages(icoPath);
  if (!images) return failWrap("读取头像图标失败", images.error());
  auto x = platform::x11::Connection::open();
  if (!x) {
    const char* display = std::getenv("DISPLAY");
    return failf("连接不上 X 显示服务器（DISPLAY={}）", display ? display : "");
  }
  const platform::WindowId window = platform::findBrowserWindow(pid);
  if (window == 0) return false;
  x11::Dress dress{appId, netWmIcon(*images)};
  // A failure here is a window that went away between finding and dressing it.
  if (!x11::putOn(*x, static_cast<Window>(window), dress)) return false;
  x11::DressKeeper::instance().keep(static_cast<Window>(window), std::move(dress));
  return true;
}

}  // namespace vn::identity
