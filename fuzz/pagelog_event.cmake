vn_add_fuzz(pagelog_event SOURCES ${CMAKE_CURRENT_LIST_DIR}/pagelog_event.cpp LIBS vn_pagelog)
