// SPDX-License-Identifier: Apache-2.0
// Figures 3 and 4: the door program runs a whole local download (keys from a pipe, the screen to
// /dev/null) under GNU time. The archiver is reached through a stand-in on PATH (this program
// under the name pkzip) that notes the real archiver's wall and CPU time, so that the door's own
// share comes from the same run.
#include "bench/download_bench.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/door_user_record.h"
#include "host/email.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

double cpu_s(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct DoorRun {
    bool ok = false;
    double wall_s = 0, cpu_s = 0;
};

// Runs `argv` in `dir` with `keys` on its stdin (closed after them) and the screen discarded.
DoorRun run_door(const std::string& dir, const std::vector<std::string>& argv,
                 const std::string& keys, const std::vector<std::string>& env) {
    DoorRun run;
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return run;
    const double t0 = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(in[0]);
    ssize_t put = ::write(in[1], keys.data(), keys.size());
    (void)put;
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return run;
    run.wall_s = now_s() - t0;
    run.cpu_s = cpu_s(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int archiver_wrapper(int argc, char** argv) {
    const char* self = std::strrchr(argv[0], '/');
    self = self ? self + 1 : argv[0];
    const char* real = std::getenv("CORVIDEX_BENCH_REAL_ARCHIVER");
    const char* log = std::getenv("CORVIDEX_BENCH_ARCHIVER_LOG");
    if (std::strcmp(self, "pkzip") != 0 || !real || !log) return -1;
    const double t0 = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        argv[0] = const_cast<char*>(real);
        execv(real, argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 127;
    const double wall = now_s() - t0;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%.6f %.6f\n", wall, cpu_s(usage));
        std::fclose(f);
    }
    (void)argc;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

void download_figures(int repetitions, Figure& share, Figure& memory) {
    share = {"3 door's share of a download", "", "<= 5% of archiver", false, ""};
    memory = {"4 peak memory of the download", "", "<= 16 MiB", false, ""};
    ScratchDir dir("download");
    const std::string build = build_dir();
    const std::string pristine = dir.path() + "/pristine", root = dir.path() + "/bbs";
    const std::string wrap = dir.path() + "/wrap", log = dir.path() + "/archiver.log",
                      mem = dir.path() + "/time.out";
    DemoOptions options;
    options.large = true;
    std::error_code ec;
    std::filesystem::create_directory(wrap, ec);
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"),
                                    wrap + "/pkzip", ec);
    // The other adapters beside the stand-in, and the build tree's adapter directory left off
    // PATH: a door from the build tree moves that directory to the front of PATH, before the
    // stand-in.
    for (const char* other : {"pkunzip", "arj", "dsz"})
        std::filesystem::create_symlink(build + "/compat/" + other, wrap + "/" + other, ec);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = {
        "PATH=" + wrap + ":" + (path ? path : "/usr/bin:/bin"),
        "CORVIDEX_BENCH_REAL_ARCHIVER=" + build + "/compat/pkzip",
        "CORVIDEX_BENCH_ARCHIVER_LOG=" + log,
        // The door's pauses and the idle time-out at the menu are not what is measured.
        "CORVIDEX_TIME_SCALE=0.000001"};
    const std::string door = build + "/corvidex64";
    // A first run makes the caller's corvidex.usr, so that the measured runs show no welcome.
    if (dir.path().empty() || write_demo_bbs(pristine, options) != 0 ||
        !run_door(pristine, {door, "LOCAL"}, "2\nY\n", env).ok) {
        share.measured = memory.measured = "fixture failed";
        return;
    }

    std::vector<double> shares, cpu_shares, door_ms, archiver_ms;
    long peak_kb = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::filesystem::remove(log, ec);
        if (!copy_tree(pristine, root)) break;
        DoorRun run =
            run_door(root, {"/usr/bin/time", "-f", "%M", "-o", mem, door, "LOCAL"}, "2\nY\n1", env);
        double archiver_wall = 0, archiver_cpu = 0;
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            if (std::fscanf(f, "%lf %lf", &archiver_wall, &archiver_cpu) != 2) archiver_wall = 0;
            std::fclose(f);
        }
        const bool packet = std::filesystem::file_size(root + "/TEMP/MY_GREAT.QWK", ec) > 0 && !ec;
        if (!run.ok || !packet || archiver_wall <= 0) {
            share.measured = "door run failed";
            return;
        }
        shares.push_back((run.wall_s - archiver_wall) / archiver_wall);
        cpu_shares.push_back((run.cpu_s - archiver_cpu) / archiver_cpu);
        door_ms.push_back((run.wall_s - archiver_wall) * 1e3);
        archiver_ms.push_back(archiver_wall * 1e3);
        peak_kb = std::max(peak_kb, std::atol(read_file(mem).c_str()));
    }
    const double s = median(shares);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", s * 100);
    share.measured = text;
    share.met = s <= 0.05;
    char detail[256];
    std::snprintf(detail, sizeof detail, "door %.0f ms, archiver %.0f ms (wall); CPU share %.1f%%",
                  median(door_ms), median(archiver_ms), median(cpu_shares) * 100);
    share.detail = detail;

    const double mib = static_cast<double>(peak_kb) / 1024.0;
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
    memory.measured = text;
    memory.met = peak_kb > 0 && mib <= 16.0;
    memory.detail =
        "GNU time's maximum resident size of the door run, its archiver included (largest of the "
        "runs)";
}

Figure mailbox_memory_figure() {
    Figure f = {"7 peak memory, 100,054 mails", "", "<= 16 MiB", false, ""};
    constexpr std::size_t MAILS = 100054;
    ScratchDir dir("mailbox");
    const std::string build = build_dir();
    const std::string root = dir.path() + "/bbs", mem = dir.path() + "/time.out";
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = {
        "PATH=" + build + "/compat:" + (path ? path : "/usr/bin:/bin"),
        "CORVIDEX_TIME_SCALE=0.000001"};
    const std::string door = build + "/corvidex64";
    if (dir.path().empty() || write_demo_bbs(root, DemoOptions{}) != 0 ||
        !run_door(root, {door, "LOCAL"}, "2\nY\n", env).ok) {
        f.measured = "fixture failed";
        return f;
    }
    // The caller's own mails over and over, as when one letter went to many of his names: their
    // texts are shared, the headers are not.
    const std::string email = read_file(root + "/DATA/EMAIL.DAT");
    std::vector<std::string> own;
    for (std::size_t at = 0; at + email_dat::RECORD_SIZE <= email.size();
         at += email_dat::RECORD_SIZE) {
        MailHeader h;
        std::memcpy(h.bytes.data(), email.data() + at, email_dat::RECORD_SIZE);
        if (is_personal_mail(h, demo::CALLER_USER))
            own.push_back(email.substr(at, email_dat::RECORD_SIZE));
    }
    std::string headers;
    for (std::size_t i = 0; !own.empty() && i < MAILS; ++i) headers += own[i % own.size()];
    // The caller keeps his mail: the commit of so many deletions is measured on its own.
    std::string settings = read_file(root + "/corvidex.usr");
    if (own.empty() || !write_file(root + "/DATA/EMAIL.DAT", headers) ||
        settings.size() < door_user_layout::DELETE_EMAIL + 2) {
        f.measured = "fixture failed";
        return f;
    }
    settings[door_user_layout::DELETE_EMAIL] = settings[door_user_layout::DELETE_EMAIL + 1] = 0;
    const DoorRun run =
        write_file(root + "/corvidex.usr", settings)
            ? run_door(root, {"/usr/bin/time", "-f", "%M", "-o", mem, door, "LOCAL"}, "2\nY\n1",
                       env)
            : DoorRun{};
    std::error_code ec;
    const bool packet = std::filesystem::file_size(root + "/TEMP/MY_GREAT.QWK", ec) > 0 && !ec;
    if (!run.ok || !packet) {
        f.measured = "door run failed";
        return f;
    }
    const long peak_kb = std::atol(read_file(mem).c_str());
    const double mib = static_cast<double>(peak_kb) / 1024.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
    f.measured = text;
    f.met = peak_kb > 0 && mib <= 16.0;
    std::snprintf(text, sizeof text, "%.0f ms", run.wall_s * 1e3);
    f.detail = std::string(
                   "GNU time's maximum resident size of the door run (scan, packet, ZIP; "
                   "e-mail kept), ") +
               text;
    return f;
}

}  // namespace bench
