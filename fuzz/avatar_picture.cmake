vn_add_fuzz(avatar_picture SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_picture.cpp LIBS vn_identity)
