#pragma once
// Keeps the class name and icons on the windows they were put on: a browser sets its own again
// now and then (a new favicon, a theme change). One thread for the whole program watches the
// property changes of every dressed window on a connection of its own and dresses a window
// again when one of them no longer holds; a window that is destroyed is forgotten.
#include <X11/Xlib.h>

#include "identity/linux/window_dress.h"

namespace vn::identity::x11 {

class DressKeeper {
 public:
  // The program's keeper; its thread starts with the first window and lives as long as the
  // process.
  static DressKeeper& instance();

  // Watches w from now on (replacing an earlier dress of the same window).
  void keep(Window w, Dress dress);

 private:
  DressKeeper();
  struct State;
  State* state_;
};

}  // namespace vn::identity::x11
