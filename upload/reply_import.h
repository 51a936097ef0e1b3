// The reply import driver: main-menu items 3 and 4.
#pragma once

#include <string>

void reply_import(int user_number, const std::string& start_dir, const std::string& speed_text);
