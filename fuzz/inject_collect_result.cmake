vn_add_fuzz(inject_collect_result SOURCES ${CMAKE_CURRENT_LIST_DIR}/inject_collect_result.cpp LIBS vn_inject)
