vn_add_fuzz(session_classify SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_classify.cpp LIBS vn_sessions)
