// SPDX-License-Identifier: Apache-2.0
// The main menu, the door's home screen and only loop, and its two help pages.
#pragma once

#include <string>

// Runs until the caller quits (Q, or a time-out at the prompt).
void main_menu(int user_number, const std::string& packet_name, const std::string& start_dir,
               const std::string& speed_text);
void main_menu_help();
// The first title line of the main menu for this edition (76 characters).
std::string main_menu_title();
