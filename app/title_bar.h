#pragma once
// The colours of the main window's title bar, where the platform lets a program choose them:
// Windows 11 draws caption, text and border in exactly these colours; X11 window managers that
// read the GTK theme variant (GNOME, KDE) switch to their dark or light title bar. Elsewhere
// nothing changes.
#include <QColor>

class QWidget;

namespace vn::app {

struct TitleBarColors {
  bool dark = false;
  QColor caption;
  QColor text;
  QColor border;
};

void applyTitleBarColors(QWidget& window, const TitleBarColors& colors);

}  // namespace vn::app
