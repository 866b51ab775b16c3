#pragma once
// Finding the top-level window of a browser this program launched, by the browser's process
// id. On X11 that is a window id, on Windows a window handle; 0 means none.
#include <cstdint>
#include <string_view>

namespace vn::platform {

using WindowId = uint64_t;

// The first top-level window of process pid that is shown (a minimised one counts), belongs
// to a Chromium-family browser, has a title and is a main window rather than a pop-up. 0 when
// there is none (yet). Safe from any thread.
WindowId findBrowserWindow(int pid);

// The window class / instance name of a Chromium-family browser (Chromium, Chrome, Edge), or
// one this program gave an account's browser window ("Brimel.VN.…").
bool isBrowserWindowClass(std::string_view instanceName, std::string_view className);

}  // namespace vn::platform
