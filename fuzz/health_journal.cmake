vn_add_fuzz(health_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/health_journal.cpp LIBS vn_health)
