vn_add_fuzz(websocket_frames SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/websocket_frames.cpp LIBS vn_cdp)
