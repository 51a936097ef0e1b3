// The ways out of a door run: saving the user record, cleaning the work directory, ending.
#pragma once

#include <string>

void save_user_and_pointers(int user_number, const std::string& back_path);
int clean_work_dir(const std::string& back_path);
[[noreturn]] void end_door(const std::string& back_path);
