// SPDX-License-Identifier: Apache-2.0
// Making a DOS path (drive included) the current directory, for tests that check what the door
// does from wherever it stands: the door itself opens every file by its whole path and changes
// no directory.
#pragma once

#include <string>

struct DoorState;

// Returns 0 or -1. A trailing backslash is dropped except on a lone "\" or a drive root "C:\";
// a drive letter switches the current drive first, and that switch stays when the directory
// change fails.
int change_dir(const std::string& path);

// The path as change_dir hands it to the directory change (the trimming rule alone).
std::string trim_dir_path(const std::string& path);

// Makes the work directory of the run `s` (s.host_config.temp_dir) current. A relative work
// directory is taken from s's start directory, wherever the door stands. Returns 0 or -1.
int change_to_work_dir(const DoorState& s);
