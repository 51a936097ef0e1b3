// The ways out of a door run: saving the user record, cleaning the work directory, ending.
#pragma once

#include <string>

// Empties the work directory as the mode asks; in either mode it also removes the private
// directories an archiver adapter left (.pkunzip-*, .arj-*) and every hidden entry that came in
// since note_hidden_work_entries.
int clean_work_dir(const std::string& back_path);
// With the work directory current, before a reply packet is unpacked: the hidden entries there
// now are the sysop's, and stay; any other hidden entry came from the packet.
void note_hidden_work_entries();
[[noreturn]] void end_door(const std::string& back_path);
