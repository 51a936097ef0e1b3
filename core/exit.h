// SPDX-License-Identifier: Apache-2.0
// The ways out of a door run: saving the user record, cleaning the work directory, ending.
#pragma once

#include <string>

struct DoorState;

// Empties the work directory of the run `s` as its mode asks; in either mode it also removes the
// private directories an archiver adapter left (.pkunzip-*, .arj-*) and every hidden entry that
// came in since note_hidden_work_entries. Returns 0; a missing work directory is nothing to clean.
int clean_work_dir(const DoorState& s);
// Before a reply packet is unpacked: the hidden entries of the work directory now are the
// sysop's, and stay; any other hidden entry came from the packet.
void note_hidden_work_entries(DoorState& s);
// Moves the work directory's ordinary file `name` (any letter case) into a hidden directory of
// the work directory, which no archiver packs, so that a packet built now leaves it out. True
// when it was moved.
bool set_aside_work_file(const DoorState& s, const std::string& name);
// Every file set aside goes back. Returns how many could not (a name taken meanwhile); those
// stay set aside, and clean_work_dir tries again.
int bring_back_work_files(const DoorState& s);
// Ends the door run `s` (its mode, log-off choice and name); the session's lost-line handler
// calls it with the running door's state.
[[noreturn]] void end_door(const DoorState& s);
