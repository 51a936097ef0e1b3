// SPDX-License-Identifier: Apache-2.0
// Messages for the sysop's local screen that name the setting behind a failure: an unmapped
// drive, a missing directory or file, a COM port without a line, a program not on PATH. The
// caller never sees them; the caller's messages stay as they are.
#pragma once

#include <string>
#include <vector>

#include "session/startup_result.h"
#include "settings/program_hints.h"

// "C:\WWIV\DATA\: drive C: is not mapped; set CORVIDEX_DRIVE_C to ..." when `dos_path` names a
// drive without a usable mapping; empty otherwise.
std::string unmapped_drive_hint(const std::string& dos_path);

// What a CONFIG.DAT directory `dir` (`setting` names its field) lacks: the drive mapping, the
// directory itself, or `file` in it (empty `file`: only the directory is checked). Empty when
// nothing is wrong that the door can tell.
std::string config_dir_hint(const std::string& dir, const std::string& setting,
                            const std::string& file = {});

// The setting behind a start-up failure, from door.host_config and the environment; empty for
// STARTUP_OK and wherever the caller's message says it all.
std::string startup_hint(StartupResult result);

// After a successful start: CONFIG.DAT's message and gfiles directories and the CORVIDEX work
// directory, each that cannot be reached, with what to fix.
std::vector<std::string> config_warnings();

// config_warnings on the local screen.
void show_config_warnings();
