#include "app/web_view_renderer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "base/log.h"

namespace vn::app {

namespace {

// The OpenGL renderer string names a software rasteriser.
bool isSoftwareOpenGL(std::string_view renderer) {
  std::string lower(renderer);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array kSoftware = {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"};
  return std::ranges::any_of(kSoftware, [&](const char* name) { return lower.find(name) != std::string::npos; });
}

std::string openGLRenderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name ? name : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

void chooseWebViewRenderer() {
#ifndef _WIN32
  // On Windows Qt Quick draws with Direct3D, whatever OpenGL offers.
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return;
  const std::string renderer = openGLRenderer();
  if (!isSoftwareOpenGL(renderer)) return;
  qputenv("QT_QUICK_BACKEND", "software");
  logf("[窗口] OpenGL 为软件渲染（{}），界面改用软件绘制，只重绘变化的部分", renderer);
#endif
}

}  // namespace vn::app
