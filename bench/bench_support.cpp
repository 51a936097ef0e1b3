// SPDX-License-Identifier: Apache-2.0
// Benchmark support: clocks, medians, scratch directories and door state for in-process runs.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "platform/console.h"
#include "platform/dos_fs.h"

namespace fs = std::filesystem;

namespace bench {

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string bench_side() {
    const char* side = std::getenv("CORVIDEX_BENCH_SIDE");
    return side ? side : "";
}

std::string build_dir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

ScratchDir::ScratchDir(const std::string& tag) {
    std::string templ = "/tmp/corvidex-bench-" + tag + "-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // A figure that ran the door left the door's state inside this tree; the next figure's
    // fixture must not start from (or journal into) a directory that is gone.
    const std::string& start = door_state().start_dir;
    if (start.compare(0, path_.size(), path_) == 0) door_state() = DoorState{};
    fs::remove_all(path_, ec);
}

bool copy_tree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

int64_t tree_bytes(const std::string& dir, const std::string& suffix) {
    int64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (suffix.empty() ||
            (name.size() >= suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
            total += static_cast<int64_t>(e.file_size());
    }
    return total;
}

std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void sync_tree(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::fsync(fd);
        ::close(fd);
    }
}

int64_t read_sequential(const std::string& path, std::vector<char>& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += n;
    ::close(fd);
    return total;
}

bool write_sequential(const std::string& path, int64_t bytes, const std::vector<char>& buffer) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    while (bytes > 0 && ok) {
        const auto n =
            static_cast<std::size_t>(std::min<int64_t>(bytes, static_cast<int64_t>(buffer.size())));
        ok = ::write(fd, buffer.data(), n) == static_cast<ssize_t>(n);
        bytes -= static_cast<int64_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

DoorState& door_state() {
    static DoorState state;
    return state;
}

bool load_door(const std::string& root, int user_number) {
    DoorState& door = door_state();
    door = DoorState{};
    // As the door does, every file by its absolute path from the state: no directory change.
    door.start_dir = root;
    dos::File f;
    if (!f.open(root + "/CONFIG.DAT", dos::OpenMode::read_only) ||
        f.read(door.host_config.bytes.data(), door.host_config.bytes.size()) !=
            static_cast<long>(door.host_config.bytes.size()))
        return false;
    f.close();
    if (!read_user_record(door_read_context(door), user_number, door.host_user).ok()) return false;
    door.user_number = static_cast<int16_t>(user_number);
    load_user_fields(door);
    door.local_mode = 1;
    door.ansi = 1;
    door.speed_text = "KB";
    door.packet_name = "MY_GREAT.QWK";
    door.door_user.set_protocol(1);
    door.door_user.set_compression(0);
    for (int s = 0; s < MAX_SUBS; ++s) door.door_user.set_qscan(s, 1);
    return true;
}

// Runs `work` in a child process; its result (seconds, or below 0 for a failure) and its peak
// resident size (ru_maxrss, KiB) come back.
double run_in_child(const std::function<double()>& work, long& peak_kb) {
    int back[2];
    peak_kb = 0;
    if (pipe2(back, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    malloc_trim(0);
    const pid_t pid = fork();
    if (pid == 0) {
        const double result = work();
        _exit(::write(back[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    ::close(back[1]);
    double result = -1;
    if (pid < 0 || ::read(back[0], &result, sizeof result) != sizeof result) result = -1;
    ::close(back[0]);
    struct rusage ru {};
    int status = 0;
    if (pid > 0 && wait4(pid, &status, 0, &ru) == pid) peak_kb = ru.ru_maxrss;
    return result;
}

void quiet_console() {
    setenv("CORVIDEX_CONSOLE", "none", 1);
    // A pipe whose writing end stays open and silent: no key is ever waiting.
    static int keys[2] = {-1, -1};
    if (keys[0] < 0 && pipe2(keys, O_CLOEXEC) != 0) return;
    console::set_input_fd(keys[0]);
    console::init(false);
}

}  // namespace bench
