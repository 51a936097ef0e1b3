// The ways out of a door run: saving the user record, cleaning the work directory, ending.
#pragma once

#include <string>

struct DoorState;

// Empties the work directory as the mode asks; in either mode it also removes the private
// directories an archiver adapter left (.pkunzip-*, .arj-*) and every hidden entry that came in
// since note_hidden_work_entries.
int clean_work_dir(const std::string& back_path);
int clean_work_dir(const DoorState& s, const std::string& back_path);
// With the work directory current, before a reply packet is unpacked: the hidden entries there
// now are the sysop's, and stay; any other hidden entry came from the packet.
void note_hidden_work_entries();
// With the work directory current: moves the ordinary file `name` (any letter case) into a
// hidden directory of the work directory, which no archiver packs, so that a packet built now
// leaves it out. True when it was moved.
bool set_aside_work_file(const std::string& name);
// With the work directory current: every file set aside goes back. Returns how many could not
// (a name taken meanwhile); those stay set aside, and clean_work_dir tries again.
int bring_back_work_files();
// Ends the door, for the running door or for the run `s` (its mode, log-off choice and name).
[[noreturn]] void end_door(const std::string& back_path);
[[noreturn]] void end_door(const DoorState& s, const std::string& back_path);
