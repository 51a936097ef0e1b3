// SPDX-License-Identifier: Apache-2.0
// The scale table's USER.LST rows: a caller's record found at start-up and the pointer
// write-back, on a USER.LST of many users, against reading and writing that one record plainly.
#include "bench/user_scale_bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/door_state.h"
#include "download/save_user.h"
#include "host/host_user.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

std::vector<ScaleRow> user_scale_rows(int repetitions) {
    std::vector<ScaleRow> rows;
    ScratchDir dir("scale-users");
    const std::string pristine = dir.path() + "/pristine", root = dir.path() + "/bbs";
    door_state() = DoorState{};
    DemoOptions options;
    if (dir.path().empty() || write_demo_bbs(pristine, options) != 0) return rows;
    const std::size_t size = 832;  // USER.LST's record in the demo's edition (64)
    const std::string base = read_file(pristine + "/DATA/USER.LST");
    if (base.size() < size * (demo::CALLER_USER + 1)) return rows;
    const std::string caller = base.substr(size * demo::CALLER_USER, size);
    for (int users : {1000, 10000, 32767}) {
        // Copies of the demo's caller up to `users`; the caller is the last of them.
        std::string all = base.substr(0, size * (demo::USER_COUNT + 1));
        all.reserve(size * static_cast<std::size_t>(users + 1));
        while (all.size() < size * static_cast<std::size_t>(users + 1)) all += caller;
        // In the pristine copy, and out of memory before the children are forked.
        if (!write_file(pristine + "/DATA/USER.LST", all)) return rows;
        std::string().swap(all);
        ScaleRow row;
        row.group = "users";
        row.size = std::to_string(users);
        row.ok = true;
        std::vector<double> door_s, plain_s;
        for (int r = 0; r < repetitions && row.ok; ++r) {
            if (!copy_tree(pristine, root)) {
                row.ok = false;
                break;
            }
            sync_tree(root);
            long peak = 0;
            const double t = run_in_child(
                [&] {
                    const double t0 = now_s();
                    // Start-up: CONFIG.DAT and the caller's record; then, as after a download,
                    // the pointers written back in a change of their own.
                    if (!load_door(root, users)) return -1.0;
                    DoorState& door = door_state();
                    door.pending_user = door.user;
                    door.pending_user.qscan_ptr[0] = door.user.qscan_ptr[0] + 1;
                    save_user_and_pointers(door, users);
                    return now_s() - t0;
                },
                peak);
            row.ok = t >= 0;
            door_s.push_back(t);
            row.peak_kb = std::max(row.peak_kb, peak);
            // The same record of a fresh copy, as the door had it.
            if (!copy_tree(pristine, root)) {
                row.ok = false;
                break;
            }
            sync_tree(root);
            const std::string path = root + "/DATA/USER.LST";
            const double p = run_in_child(
                [&] {
                    const double t0 = now_s();
                    char config[4096];
                    const int c = ::open((root + "/CONFIG.DAT").c_str(), O_RDONLY | O_CLOEXEC);
                    const bool read = c >= 0 && ::read(c, config, sizeof config) > 0;
                    if (c >= 0) ::close(c);
                    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    std::string record(size, '\0');
                    const auto at = static_cast<off_t>(size * static_cast<std::size_t>(users));
                    const bool ok =
                        read && fd >= 0 &&
                        ::pread(fd, record.data(), size, at) == static_cast<ssize_t>(size) &&
                        ::pwrite(fd, record.data(), size, at) == static_cast<ssize_t>(size) &&
                        ::fdatasync(fd) == 0;
                    if (fd >= 0) ::close(fd);
                    return ok ? now_s() - t0 : -1.0;
                },
                peak);
            row.ok = row.ok && p >= 0;
            plain_s.push_back(p);
            row.baseline_peak_kb = std::max(row.baseline_peak_kb, peak);
        }
        row.seconds = median(door_s);
        row.baseline_seconds = median(plain_s);
        row.note = "start-up's record read and the pointer write-back of the last user";
        rows.push_back(row);
    }
    return rows;
}

}  // namespace bench
