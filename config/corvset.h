// SPDX-License-Identifier: Apache-2.0
// Corvset, the sysop's full-screen editor for corvidex.cfg.
#pragma once

#include "config/corvset_file.h"

namespace corvset {

enum ExitCode : int {
    EXIT_NO_CHOICE = 0,  // the exit menu (or the input) ended without a choice
    EXIT_SAVED = 1,
    EXIT_NOT_SAVED = 2,
    EXIT_NO_SCREEN = 3,  // the terminal is smaller than 80x25, or none
    EXIT_IO_ERROR = 4,
};

// The whole program: load, the menu bar and its screens, the exit menu. Returns the exit code.
int run();

// The screens, for the program above. The edit screens change `values` in memory only; each
// returns 0, or -1 when the input ended.
void draw_background();
int about_box();
int bauds_screen(CorvsetValues& values);
int misc_screen(CorvsetValues& values);
int exit_menu();  // 1 "Exit/Save", 2 "Exit_w/o_Save", 0 without a choice

}  // namespace corvset
