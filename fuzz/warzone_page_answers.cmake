vn_add_fuzz(warzone_page_answers SOURCES ${CMAKE_CURRENT_LIST_DIR}/warzone_page_answers.cpp LIBS vn_warzone)
