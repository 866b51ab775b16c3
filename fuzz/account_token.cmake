vn_add_fuzz(account_token SOURCES account_token.cpp LIBS vn_account)
