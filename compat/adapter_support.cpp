// SPDX-License-Identifier: Apache-2.0
// Finding and running the real tools behind the adapters, and DOS pattern expansion.
#include "compat/adapter_support.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_fs.h"
#include "platform/process.h"

namespace compat {

bool answer_version(int argc, char** argv, const char* adapter) {
    if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
    printf("%s (Corvidex/QWK adapter) %s\n", adapter, CORVIDEX_VERSION);
    return true;
}

namespace {

volatile sig_atomic_t ending_signal = 0;

void note_end(int sig) {
    ending_signal = sig;
}

bool ending() {
    return ending_signal != 0;
}

std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string self_exe() {
    return real_path("/proc/self/exe");
}

std::string dir_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The directory part of a DOS pattern, separator included ("" when it has none).
std::string_view dir_part(std::string_view pattern) {
    std::size_t cut = pattern.find_last_of("\\/");
    if (cut != std::string_view::npos) return pattern.substr(0, cut + 1);
    if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2);
    return {};
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

std::string linux_separators(std::string_view dos_dir) {
    std::string out(dos_dir);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool same_path_ignoring_case(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::string find_real_tool(std::string_view name) {
    const std::string self = self_exe();
    const std::string own_dir = self.empty() ? std::string() : dir_of(self);
    const char* path = getenv("PATH");
    if (path == nullptr || name.empty()) return {};
    std::string_view rest = path;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string resolved_dir = real_path(dir);
        if (!resolved_dir.empty() && resolved_dir != own_dir) {
            std::string candidate = join(dir, name);
            // A copy or link of an adapter elsewhere on PATH would only call itself again.
            if (is_executable_file(candidate) && real_path(candidate) != self) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

std::string require_real_tool(std::string_view adapter, std::string_view name) {
    std::string tool = find_real_tool(name);
    if (tool.empty()) {
        fprintf(stderr, "%.*s: the program \"%.*s\" was not found on PATH; please install it\n",
                static_cast<int>(adapter.size()), adapter.data(), static_cast<int>(name.size()),
                name.data());
    }
    return tool;
}

void watch_end_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_end;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

int end_signal() {
    return ending_signal;
}

int run_tool(const std::vector<std::string>& argv, bool quiet, uint64_t max_file_bytes) {
    if (ending()) return 128 + ending_signal;
    process::ChildIo io;
    io.own_group = false;
    io.max_file_bytes = max_file_bytes;
    int null_fd = -1;
    if (quiet) {
        null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        io.stdin_fd = null_fd;
        io.stdout_fd = STDERR_FILENO;
    }
    int rc = process::run(argv, io, ending);
    if (null_fd >= 0) close(null_fd);
    if (ending()) return 128 + ending_signal;
    return rc < 0 ? TOOL_MISSING : rc;
}

int capture_tool(const std::vector<std::string>& argv, std::string& out) {
    out.clear();
    FILE* sink = tmpfile();
    if (sink == nullptr) return TOOL_MISSING;
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    process::ChildIo io;
    io.own_group = false;
    io.stdin_fd = null_fd;
    io.stdout_fd = fileno(sink);
    int rc = ending() ? -1 : process::run(argv, io, ending);
    if (null_fd >= 0) close(null_fd);
    if (ending()) rc = -1;
    if (rc >= 0) {
        rewind(sink);
        char buf[16384];
        std::size_t got;
        while ((got = fread(buf, 1, sizeof buf, sink)) > 0) out.append(buf, got);
    }
    fclose(sink);
    return rc < 0 ? TOOL_MISSING : rc;
}

void exec_tool(std::string_view adapter, const std::vector<std::string>& argv) {
    std::vector<char*> cargv;
    std::vector<std::string> words = argv;
    for (std::string& w : words) cargv.push_back(w.data());
    cargv.push_back(nullptr);
    execv(words[0].c_str(), cargv.data());
    fprintf(stderr, "%.*s: cannot start %s: %s\n", static_cast<int>(adapter.size()), adapter.data(),
            words[0].c_str(), strerror(errno));
    exit(TOOL_MISSING);
}

bool has_wildcard(std::string_view word) {
    return word.find_first_of("*?") != std::string_view::npos;
}

bool lacks_extension(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
    return last.find('.') == std::string_view::npos;
}

std::string find_archive(std::string_view name, std::string_view default_ext, bool for_create) {
    if (name.empty()) return {};
    std::string found = dos::resolve(name);
    struct stat st;
    if (!found.empty() && stat(found.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return found;
    const bool add_ext = lacks_extension(name) && !default_ext.empty();
    std::string with_ext = std::string(name) + std::string(default_ext);
    if (add_ext) {
        found = dos::resolve(with_ext);
        if (!found.empty() && stat(found.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return found;
    }
    if (!for_create) return {};
    return dos::resolve(add_ext ? std::string_view(with_ext) : name, true);
}

Expansion expand_dos_patterns(const std::vector<std::string>& patterns, const std::string& archive,
                              const std::string& relative_to_dir) {
    Expansion out;
    std::vector<std::string> seen;  // Linux paths already taken
    for (const std::string& pattern : patterns) {
        std::string_view dir = dir_part(pattern);
        // find_files takes a DOS path; a base directory is a Linux path that it accepts as well.
        std::string lookup = relative_to_dir.empty() ? pattern : join(relative_to_dir, pattern);
        std::string dir_linux;
        if (!dir.empty() || !relative_to_dir.empty()) {
            std::string lookup_dir(dir_part(lookup));
            dir_linux = dos::resolve(lookup_dir.empty() ? std::string(".") : lookup_dir);
            if (dir_linux.empty()) {
                out.unmatched.push_back(pattern);
                continue;
            }
        } else {
            dir_linux = dos::resolve(".");
        }
        bool matched = false;
        for (const dos::FindEntry& e : dos::find_files(lookup)) {
            if (e.is_dir || e.hidden || e.is_link) continue;
            std::string full = join(dir_linux, e.name);
            if (same_path_ignoring_case(full, archive)) continue;
            matched = true;
            if (std::find(seen.begin(), seen.end(), full) != seen.end()) continue;
            seen.push_back(full);
            // Names without a directory stay plain; a directory part becomes its Linux form.
            if (dir.empty())
                out.names.push_back(e.name);
            else if (!relative_to_dir.empty())
                out.names.push_back(join(linux_separators(dir), e.name));
            else
                out.names.push_back(full);
        }
        if (!matched) out.unmatched.push_back(pattern);
    }
    return out;
}

}  // namespace compat
