#pragma once
// The program's own icon (window and notification area), drawn in code so that every size is
// sharp: a rounded square in the page's brand gradient with a white "V".
#include <QIcon>
#include <QImage>

#include <array>

namespace vn::app {

inline constexpr std::array<int, 9> kAppIconSizes = {256, 128, 100, 64, 48, 32, 24, 20, 16};

// One square image of the icon.
QImage appIconImage(int size);
// All nine sizes.
QIcon appIcon();

}  // namespace vn::app
