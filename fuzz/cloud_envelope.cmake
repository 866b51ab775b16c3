vn_add_fuzz(cloud_envelope SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_envelope.cpp LIBS vn_cloud)
