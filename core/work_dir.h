// SPDX-License-Identifier: Apache-2.0
// The door's work directory as the CORVIDEX variable names it.
#pragma once

#include <string>

// The work directory named by a CORVIDEX value: upper case, ending in a backslash.
std::string work_dir_from_env(const std::string& value);
