// Writes the program's icon as a PNG file for the desktop's icon theme, at build time:
// the icon is drawn in code, so the picture in the package never drifts from the window's.
//   vn-desktop-icon <file.png> <size>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vn-desktop-icon <file.png> <size>\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "vn-desktop-icon: size %s is not between 16 and 1024\n", argv[2]);
    return 2;
  }
  // No display is needed to paint into an image; the build may run without one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!vn::app::appIconImage(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "vn-desktop-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
