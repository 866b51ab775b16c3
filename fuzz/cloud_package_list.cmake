vn_add_fuzz(cloud_package_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_package_list.cpp LIBS vn_cloud)
