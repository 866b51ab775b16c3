#pragma once
// The page's view of the running accounts' pages:
//   GetThumbnails(ids, width)        {id: {image, takenAt, fresh}} for the ids that run
//   OpenLiveView(id, maxW, maxH)     {width, height}: the page's CSS size
//   LiveFrameShown(id, seq)          the frame was painted; the next may come
//   LiveViewInput(id, input)         a mouse, key or input-method input played on the page
//   CloseLiveView(id)                ends the view (no error when none runs)
//   IsWindowShown()                  whether the main window is in sight
// and the events liveFrame {id, seq, image, pageWidth, pageHeight} and liveViewEnded {id, reason}.
// The window's visibility (the event windowVisibility) comes from the window's life cycle.
#include <functional>
#include <memory>
#include <string>

#include "app/operation_table.h"
#include "app/page_bridge_operations.h"
#include "app/window_lifecycle.h"
#include "desktop/desktop.h"
#include "pageview/live_views.h"

namespace vn::app {

using PageEventSink = std::function<void(const std::string& name, const Json& payload)>;

void bindPageViewOperations(OperationTable& ops, DesktopReady ready, const WindowLifecycle& lifecycle);

// Sends the live views' frames and ends to the page for as long as the returned object lives,
// and tells the page views whether the window is in sight now.
std::shared_ptr<pageview::LiveViewListener> attachPageViewEvents(desktop::Desktop& desk, bool windowShown,
                                                                 PageEventSink sink);

// The window went out of sight (false) or came back: thumbnails stop or resume, live views end.
void tellPageViewsWindowShown(desktop::Desktop& desk, bool shown);

}  // namespace vn::app
