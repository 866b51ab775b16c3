vn_add_fuzz(wsmon_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/wsmon_frame.cpp LIBS vn_wsmon)
