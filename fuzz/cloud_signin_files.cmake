vn_add_fuzz(cloud_signin_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_signin_files.cpp LIBS vn_cloud)
