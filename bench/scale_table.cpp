// SPDX-License-Identifier: Apache-2.0
// The scale table's rows and its printing.
#include "bench/scale_table.h"

#include <cstdio>

#include "bench/commit_bench.h"
#include "bench/packet_build_bench.h"
#include "bench/reply_import_bench.h"
#include "bench/user_scale_bench.h"

namespace bench {

// Holds the ordered list of row makers and prints the table from it: print_scale_table walks the
// list, runs each maker that `only` lets through and prints the rows it returns. The list is a
// function-local static, built on the first call, so the returned reference stays valid
// afterwards.
const std::vector<std::pair<std::string, ScaleRowMaker>>& scale_row_makers() {
    static const std::vector<std::pair<std::string, ScaleRowMaker>> makers = {
        {"posts", packet_build_scale_rows},
        {"users", user_scale_rows},
        {"import", import_scale_rows},
        {"commit", commit_scale_rows},
    };
    return makers;
}

bool print_scale_table(int repetitions, const std::string& only) {
    std::printf("%-13s %-9s %10s %10s %7s %10s %10s  %s\n", "rows", "size", "time ms", "base ms",
                "ratio", "peak KiB", "base KiB", "what");
    bool all = true;
    for (const auto& [name, make] : scale_row_makers()) {
        if (!only.empty() && only != name) continue;
        for (const ScaleRow& r : make(repetitions)) {
            // One failed row makes the result false for good, yet the row is still printed and the
            // later ones still run.
            all = all && r.ok;
            // A zero baseline prints as 0.00x instead of dividing by zero; 0.25 s against 0.1 s
            // prints 250.0, 100.0 and 2.50x.
            std::printf("%-13s %-9s %10.1f %10.1f %6.2fx %10ld %10ld  %s%s\n", r.group.c_str(),
                        r.size.c_str(), r.seconds * 1e3, r.baseline_seconds * 1e3,
                        r.baseline_seconds > 0 ? r.seconds / r.baseline_seconds : 0.0, r.peak_kb,
                        r.baseline_peak_kb, r.ok ? "" : "FAILED: ", r.note.c_str());
            // Stdout into a file or pipe is buffered, so finished rows would otherwise stay unseen
            // while the next maker runs.
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians of %d repetitions; peak = ru_maxrss of the child process that ran it\n",
                repetitions);
    return all;
}

}  // namespace bench
