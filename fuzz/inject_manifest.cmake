vn_add_fuzz(inject_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/inject_manifest.cpp LIBS vn_inject)
