#pragma once
// How the window's web view is drawn. Where OpenGL is only a software rasteriser (no GPU, a
// virtual machine, Xvfb), every frame the page paints goes through llvmpipe's whole pipeline
// for the whole window: a clock ticking once a second then costs a few percent of a core.
// Qt Quick's own software renderer copies only what changed, so it is chosen there; with a
// real GPU nothing changes. An explicit QT_QUICK_BACKEND from the user always wins.
namespace vn::app {

// Call after the application object exists and before the first web view is made.
void chooseWebViewRenderer();

}  // namespace vn::app
