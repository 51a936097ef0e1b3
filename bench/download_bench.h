// SPDX-License-Identifier: Apache-2.0
// Figures 3 and 4: a whole local download of the large BBS by the door program with ZIP;
// figure 7: the same download for a caller with a very large mailbox.
#pragma once

#include "bench/bench_support.h"

namespace bench {
// Fills figure 3 (the door's own time against the archiver's) and figure 4 (peak memory).
void download_figures(int repetitions, Figure& share, Figure& memory);
// Figure 7: peak memory of a local download by a caller with 100,054 personal mails.
Figure mailbox_memory_figure();
// When the program was started as the archiver's stand-in: runs the real archiver, notes its
// time, and returns its exit code; -1 otherwise.
int archiver_wrapper(int argc, char** argv);
}  // namespace bench
