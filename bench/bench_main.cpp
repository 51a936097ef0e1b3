// SPDX-License-Identifier: Apache-2.0
// corvidex_bench: the door's costs as ratios against plain baselines measured in the same run,
// printed as a table with their goals.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/commit_bench.h"
#include "bench/download_bench.h"
#include "bench/idle_bench.h"
#include "bench/packet_build_bench.h"
#include "bench/reply_import_bench.h"
#include "bench/scale_table.h"
#include "bench/screen_bench.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
    const int wrapped = bench::archiver_wrapper(argc, argv);
    if (wrapped >= 0) return wrapped;
    int repetitions = 7;
    int only = 0;  // 0: every figure
    double idle_seconds = 60;
    bool scale = false;
    std::string scale_only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--scale") == 0) {
            scale = true;
            // An optional group: --scale import
            if (i + 1 < argc && argv[i + 1][0] != '-') scale_only = argv[++i];
        } else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) {
            idle_seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: corvidex_bench [--repetitions N] [--only FIGURE] [--idle-seconds S]\n"
                "       corvidex_bench --scale [GROUP] [--repetitions N]\n");
            return 2;
        }
    }
    if (repetitions < 1) repetitions = 1;
    // The door's pauses are not what is measured.
    door_clock::set_time_scale(1e-6);
    bench::quiet_console();

    if (scale) return bench::print_scale_table(repetitions, scale_only) ? 0 : 1;

    std::vector<bench::Figure> figures;
    if (only == 0 || only == 1) {
        figures.push_back(bench::packet_build_figure(repetitions, false));
        figures.push_back(bench::packet_build_figure(repetitions, true));
    }
    if (only == 0 || only == 2) figures.push_back(bench::reply_import_figure(repetitions));
    if (only == 0 || only == 3 || only == 4) {
        bench::Figure share, memory;
        bench::download_figures(repetitions, share, memory);
        figures.push_back(share);
        figures.push_back(memory);
    }
    if (only == 0 || only == 5) figures.push_back(bench::screen_figure(repetitions));
    if (only == 0 || only == 6)
        figures.push_back(bench::idle_figure(idle_seconds > 0 ? idle_seconds : 60));
    if (only == 0 || only == 7) figures.push_back(bench::mailbox_memory_figure());
    if (only == 0 || only == 8) figures.push_back(bench::commit_figure(repetitions));

    std::printf("%-34s %-14s %-18s %s\n", "figure", "measured", "goal", "met");
    bool all = true;
    for (const bench::Figure& f : figures) {
        std::printf("%-34s %-14s %-18s %s\n", f.name.c_str(), f.measured.c_str(), f.goal.c_str(),
                    f.met ? "yes" : "NO");
        all = all && f.met;
    }
    std::printf("\n");
    for (const bench::Figure& f : figures)
        std::printf("%s: %s\n", f.name.c_str(), f.detail.c_str());
    std::printf("\nmedians of %d repetitions\n", repetitions);
    return all ? 0 : 1;
}
