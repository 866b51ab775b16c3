#include "app/title_bar.h"

// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vn::app {

void applyTitleBarColors(QWidget& window, const TitleBarColors& colors) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return;  // not on X11 (offscreen, Wayland)
  Display* display = x11->display();
  const auto id = static_cast<::Window>(window.winId());
  const Atom variant = XInternAtom(display, "_GTK_THEME_VARIANT", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const char* value = colors.dark ? "dark" : "light";
  XChangeProperty(display, id, variant, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(value),
                  static_cast<int>(std::char_traits<char>::length(value)));
  XFlush(display);
}

}  // namespace vn::app
