/*
 * Puts a class name and icons on the browser window of a process, then hands the same dress to the
 * keeper that restores them. Each step needs the one before it, so a failed attempt does not reach
 * the keeper.
 */
#include "identity/window_identity.h"

#include "identity/icon_images.h"
#include "identity/linux/dress_keeper.h"
#include "identity/linux/window_dress.h"
#include "platform/browser_window.h"

namespace vn::identity {

bool ApplyWindowIdentity(int pid, const std::string& appId, const std::string& icoPath) {
  const platform::WindowId window = platform::findBrowserWindow(pid);
  if (window == 0) return false;
  auto images = loadIconImages(icoPath);
  if (!images) return false;
  x11::Dress dress{appId, netWmIcon(*images)};
  auto x = platform::x11::Connection::open();
  if (!x || !x11::putOn(*x, static_cast<Window>(window), dress)) return false;
  x11::DressKeeper::instance().keep(static_cast<Window>(window), std::move(dress));
  return true;
}

}  // namespace vn::identity
