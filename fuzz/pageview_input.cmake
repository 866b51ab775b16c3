vn_add_fuzz(pageview_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/pageview_input.cpp LIBS vn_pageview)
