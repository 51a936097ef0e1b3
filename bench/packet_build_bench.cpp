// SPDX-License-Identifier: Apache-2.0
// Figure 1: the packet build of the large BBS, plain and coded (scan, MESSAGES.DAT, index files)
// against plain sequential reads of the files the build reads and plain writes of files of the
// sizes it writes.
#include "bench/packet_build_bench.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "bench/bench_support.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "download/scan.h"
#include "host/message_base.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

// The files a build reads, as Linux paths: the sub list, the mail headers, every sub's post
// index and block store, and the e-mail store.
std::vector<std::string> read_paths(const std::string& root) {
    DoorState& door = door_state();
    std::vector<std::string> paths = {root + "/DATA/SUBS.DAT", root + "/DATA/EMAIL.DAT"};
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    for (const SubBoard& s : subs) {
        for (const std::string& p :
             {root + "/DATA/" + s.file_name() + ".SUB", root + "/MSGS/" + s.file_name() + ".DAT"})
            if (std::filesystem::exists(p)) paths.push_back(p);
    }
    paths.push_back(root + "/MSGS/EMAIL.DAT");
    return paths;
}

// The files a build wrote (MESSAGES.DAT and the index files): names and sizes.
std::vector<std::pair<std::string, int64_t>> written_files(const std::string& dir) {
    std::vector<std::pair<std::string, int64_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            files.emplace_back(e.path().filename().string(), static_cast<int64_t>(e.file_size()));
    return files;
}

}  // namespace

std::vector<ScaleRow> packet_build_scale_rows(int repetitions) {
    DoorState& door = door_state();
    // The large BBS read by its sysop (every sub open), with new scan on for the first subs until
    // they hold the row's posts; the baseline reads and writes what figure 1's does for them.
    std::vector<ScaleRow> rows;
    ScratchDir dir("scale-build");
    DemoOptions options;
    options.large = true;
    const std::string root = dir.path() + "/bbs";
    door_state() = DoorState{};
    if (dir.path().empty() || write_demo_bbs(root, options) != 0 ||
        !load_door(root, demo::SYSOP_USER))
        return rows;
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    std::vector<int> counts;
    for (const SubBoard& sub : subs) {
        PostIndex index;
        counts.push_back(read_post_index(door, sub, index) < 0 ? 0 : index.count);
    }
    const std::string work = root + "/TEMP";
    const std::string plain_dir = dir.path() + "/plain";
    std::vector<char> buffer(64 * 1024, 'x');
    for (int target : {1000, 4000, 8000, 16256}) {
        int posts = 0;
        std::size_t taken = 0;
        while (taken < subs.size() && posts < target) posts += counts[taken++];
        for (int s = 0; s < MAX_SUBS; ++s)
            door.door_user.set_qscan(s, static_cast<std::size_t>(s) < taken ? 1 : 0);
        std::vector<std::string> reads = {root + "/DATA/SUBS.DAT", root + "/DATA/EMAIL.DAT",
                                          root + "/MSGS/EMAIL.DAT"};
        for (std::size_t s = 0; s < taken; ++s)
            for (const std::string& p : {root + "/DATA/" + subs[s].file_name() + ".SUB",
                                         root + "/MSGS/" + subs[s].file_name() + ".DAT"})
                if (std::filesystem::exists(p)) reads.push_back(p);
        std::vector<double> door_s, plain_s;
        ScaleRow row;
        row.group = "posts";
        row.ok = true;
        int messages = 0;
        int64_t packet_bytes = 0;
        for (int r = 0; r < repetitions && row.ok; ++r) {
            std::filesystem::remove_all(work);
            std::filesystem::create_directory(work);
            long peak = 0;
            const double t = run_in_child(
                [&] {
                    door.pending_user = door.user;
                    PacketBuild build;
                    const double t0 = now_s();
                    const int rc = scan_packet(door, build, demo::SYSOP_USER);
                    build.messages.close();
                    const double took = now_s() - t0;
                    return rc != 0 || build.write_failed ? -1.0 : took;
                },
                peak);
            row.ok = t >= 0;
            door_s.push_back(t);
            row.peak_kb = std::max(row.peak_kb, peak);
            const std::vector<std::pair<std::string, int64_t>> files = written_files(work);
            packet_bytes = 0;
            for (const auto& f : files) packet_bytes += f.second;
            for (const auto& [name, bytes] : files)
                if (name == "messages.dat" || name == "MESSAGES.DAT")
                    messages = static_cast<int>(bytes / 128);
            std::filesystem::remove_all(plain_dir);
            std::filesystem::create_directory(plain_dir);
            const double p = run_in_child(
                [&] {
                    const double t0 = now_s();
                    for (const std::string& path : reads) read_sequential(path, buffer);
                    for (const auto& [name, bytes] : files)
                        write_sequential(plain_dir + "/" + name, bytes, buffer);
                    return now_s() - t0;
                },
                peak);
            plain_s.push_back(p);
            row.baseline_peak_kb = std::max(row.baseline_peak_kb, peak);
        }
        row.size = std::to_string(posts);
        row.seconds = median(door_s);
        row.baseline_seconds = median(plain_s);
        char note[128];
        std::snprintf(note, sizeof note,
                      "packet build of %zu subs (%d blocks of MESSAGES.DAT, %.1f MB written)",
                      taken, messages, static_cast<double>(packet_bytes) / 1e6);
        row.note = note;
        rows.push_back(row);
    }
    return rows;
}

Figure packet_build_figure(int repetitions, bool coded) {
    DoorState& door = door_state();
    // Plain texts take the copy path; coded ones need a rule every 20 bytes or so.
    const double goal = coded ? 2.0 : 1.5;
    Figure fig{coded ? "1 packet build, coded BBS" : "1 packet build, large BBS", "",
               coded ? "<= 2.0x baseline" : "<= 1.5x baseline", false, ""};
    ScratchDir dir("build");
    DemoOptions options;
    options.large = true;
    options.coded = coded;
    const std::string root = dir.path() + "/bbs";
    // The last figure's BBS is gone: its door state must not name where this one is written.
    door_state() = DoorState{};
    if (dir.path().empty() || write_demo_bbs(root, options) != 0 ||
        !load_door(root, demo::CALLER_USER)) {
        fig.measured = "fixture failed";
        return fig;
    }
    const std::vector<std::string> reads = read_paths(root);
    const std::string work = root + "/TEMP";
    const std::string plain_dir = dir.path() + "/plain";
    std::vector<char> buffer(64 * 1024, 'x');

    // CORVIDEX_BENCH_SIDE=door or plain times one side only, so that a profile (perf record)
    // can be taken of each; the door still builds once first, for the baseline's file sizes.
    const std::string side = bench_side();
    std::vector<double> door_s, plain_s;
    int64_t packet_bytes = 0, store_bytes = 0;
    int messages = 0;
    std::size_t files_written = 0;
    std::vector<std::pair<std::string, int64_t>> files;
    for (int r = 0; r < repetitions; ++r) {
        if (side != "plain" || r == 0) {
            std::filesystem::remove_all(work);
            std::filesystem::create_directory(work);
            door.pending_user = door.user;
            PacketBuild build;
            const double t0 = now_s();
            const int rc = scan_packet(door, build, demo::CALLER_USER);
            build.messages.close();
            const double t1 = now_s();
            if (rc != 0 || build.write_failed) {
                fig.measured = "build failed";
                return fig;
            }
            door_s.push_back(t1 - t0);
            messages = build.sub_total + build.mails_packed;
            packet_bytes = tree_bytes(work);
            files = written_files(work);
            files_written = files.size();
        }
        if (side == "door") {
            plain_s.push_back(door_s.back());
            continue;
        }
        // The same files made afresh in a fresh directory, as the door's are.
        std::filesystem::remove_all(plain_dir);
        std::filesystem::create_directory(plain_dir);
        const double t0 = now_s();
        store_bytes = 0;
        for (const std::string& p : reads) store_bytes += read_sequential(p, buffer);
        for (const auto& [name, bytes] : files)
            write_sequential(plain_dir + "/" + name, bytes, buffer);
        plain_s.push_back(now_s() - t0);
    }
    const double door_m = median(door_s), plain_m = median(plain_s);
    const double ratio = door_m / plain_m;
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    fig.measured = text;
    fig.met = ratio <= goal;
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "%d messages, %.1f MB read, %.1f MB written in %zu files; door %.1f ms (%.0f "
                  "messages/s), baseline %.1f ms",
                  messages, static_cast<double>(store_bytes) / 1e6,
                  static_cast<double>(packet_bytes) / 1e6, files_written, door_m * 1e3,
                  messages / door_m, plain_m * 1e3);
    fig.detail = detail;
    return fig;
}

}  // namespace bench
