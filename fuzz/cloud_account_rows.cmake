vn_add_fuzz(cloud_account_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_account_rows.cpp LIBS vn_cloud)
