// SPDX-License-Identifier: Apache-2.0
// Messages for the sysop's local screen about a program the door cannot find: which configured
// command names it and what to fix. The caller never sees them.
#pragma once

#include <string>

struct DoorState;

// For a command whose program cannot be found: "<word>: not found on PATH; <where it is set>";
// empty when the program is found (`dir`: where it would run, as for run_program).
std::string missing_program_hint(const DoorState& s, const std::string& command,
                                 const std::string& dir = {});

// Writes a hint on the local screen only (nothing when it is empty).
void show_local_hint(const std::string& hint);
