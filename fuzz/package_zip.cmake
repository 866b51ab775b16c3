vn_add_fuzz(package_zip SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_zip.cpp LIBS vn_packages vn_test_packages)
