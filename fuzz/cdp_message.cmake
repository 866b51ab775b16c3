vn_add_fuzz(cdp_message SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cdp_message.cpp LIBS vn_cdp nlohmann_json::nlohmann_json)
