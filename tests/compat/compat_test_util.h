// SPDX-License-Identifier: Apache-2.0
// Test helpers for the DOS-command adapters: a fresh directory per test, running a program in a
// directory with a given PATH, and whole-file reads.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace compat_test {

inline const std::string ADAPTER_DIR = CORVIDEX_BUILD_DIR "/compat";

// The adapters first, then the ordinary PATH with the real tools.
inline std::string adapter_path() {
    const char* path = getenv("PATH");
    return ADAPTER_DIR + ":" + (path ? path : "/usr/bin:/bin");
}

inline bool have_tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return true;
    return false;
}

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/compat-XXXXXX";
        char buf[PATH_MAX];
        if (mkdtemp(tmpl) != nullptr && realpath(tmpl, buf) != nullptr) path_ = buf;
    }
    ~TempDir() {
        if (!path_.empty())
            nftw(
                path_.c_str(),
                [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    const std::string& path() const { return path_; }
    std::string sub(const std::string& rel) const {
        std::string p = path_ + "/" + rel;
        mkdir(p.c_str(), 0755);
        return p;
    }

  private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry of one directory: name -> bytes, "<dir>" or "<link>target".
inline std::map<std::string, std::string> list_dir(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& n : names) {
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char buf[PATH_MAX];
            ssize_t len = readlink(p.c_str(), buf, sizeof buf);
            out[n] = "<link>" + std::string(buf, len > 0 ? len : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[n] = "<dir>";
        } else {
            out[n] = read_file(p);
        }
    }
    return out;
}

struct RunResult {
    int code = -1;
    std::string output;  // stdout and stderr together
};

// Runs argv in `dir` with PATH set to `path` and stdin from /dev/null.
inline RunResult run_in(const std::string& dir, const std::vector<std::string>& argv,
                        const std::string& path = adapter_path()) {
    RunResult r;
    int out[2];
    if (pipe(out) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("PATH", path.c_str(), 1);
        std::vector<char*> cargv;
        for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    ssize_t got;
    while ((got = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, got);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Waits for a child at most `limit_ms`; kills it when it takes longer. Its exit code, or -1.
inline int wait_bounded(pid_t pid, int limit_ms) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, limit_ms) != 1) kill(pid, SIGKILL);
    if (pidfd >= 0) close(pidfd);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace compat_test
