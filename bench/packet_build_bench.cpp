// Figure 1: the packet build of the large BBS (scan, MESSAGES.DAT, index files) against plain
// sequential reads of the same text stores and a plain write of a file of the packet's size.
#include "bench/packet_build_bench.h"

#include <cstdio>
#include <filesystem>

#include "bench/bench_support.h"
#include "core/door_state.h"
#include "download/scan.h"
#include "host/message_base.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

// The text stores a build reads: every sub's block store and the e-mail store, as Linux paths.
std::vector<std::string> store_paths(const std::string& root) {
    std::vector<std::string> paths;
    std::vector<SubBoard> subs;
    read_subs(subs);
    for (const SubBoard& s : subs) {
        const std::string p = root + "/MSGS/" + s.file_name() + ".DAT";
        if (std::filesystem::exists(p)) paths.push_back(p);
    }
    paths.push_back(root + "/MSGS/EMAIL.DAT");
    return paths;
}

}  // namespace

Figure packet_build_figure(int repetitions) {
    Figure fig{"1 packet build, large BBS", "", "<= 2.0x baseline", false, ""};
    ScratchDir dir("build");
    DemoOptions options;
    options.large = true;
    const std::string root = dir.path() + "/bbs";
    if (dir.path().empty() || write_demo_bbs(root, options) != 0 || !load_door(root, demo::CALLER_USER)) {
        fig.measured = "fixture failed";
        return fig;
    }
    const std::vector<std::string> stores = store_paths(root);
    const std::string work = root + "/TEMP";
    const std::string plain_out = dir.path() + "/plain.out";
    std::vector<char> buffer(64 * 1024, 'x');

    std::vector<double> door_s, plain_s;
    int64_t packet_bytes = 0, store_bytes = 0;
    int messages = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directory(work);
        door.pending_user = door.user;
        PacketBuild build;
        double t0 = now_s();
        const int rc = scan_packet(build, demo::CALLER_USER, door.start_dir);
        build.messages.close();
        double t1 = now_s();
        if (rc != 0 || build.write_failed) {
            fig.measured = "build failed";
            return fig;
        }
        door_s.push_back(t1 - t0);
        messages = build.sub_total + build.mails_packed;
        packet_bytes = tree_bytes(work);

        std::filesystem::remove(plain_out);
        t0 = now_s();
        store_bytes = 0;
        for (const std::string& p : stores) store_bytes += read_sequential(p, buffer);
        write_sequential(plain_out, packet_bytes, buffer);
        t1 = now_s();
        plain_s.push_back(t1 - t0);
    }
    const double door_m = median(door_s), plain_m = median(plain_s);
    const double ratio = door_m / plain_m;
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    fig.measured = text;
    fig.met = ratio <= 2.0;
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "%d messages, %.1f MB read, %.1f MB written; door %.1f ms (%.0f messages/s), baseline %.1f ms",
                  messages, static_cast<double>(store_bytes) / 1e6, static_cast<double>(packet_bytes) / 1e6,
                  door_m * 1e3, messages / door_m, plain_m * 1e3);
    fig.detail = detail;
    return fig;
}

}  // namespace bench
