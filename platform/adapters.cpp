// SPDX-License-Identifier: Apache-2.0
// The adapters' directory found from the installed program's own path, so that the door packs
// and sends without a PATH set up for it.
#include "platform/adapters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace adapters {

namespace {

std::string parent(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

bool is_executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entries of a PATH value, in order (an empty entry is the current directory, kept).
std::vector<std::string> path_entries(std::string_view path) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t colon = path.find(':');
        out.emplace_back(path.substr(0, colon));
        if (colon == std::string_view::npos) return out;
        path.remove_prefix(colon + 1);
    }
}

// The same directory, also when written with a trailing slash or through a link.
bool same_dir(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return !a.empty() && !b.empty() && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The build tree's adapters beside a door run from it (build/compat beside build/corvidex64).
std::string tree_directory_for(const std::string& program_path) {
    if (program_path.empty()) return {};
    const std::string dir = parent(program_path) + "/compat";
    return is_executable(dir + "/pkzip") ? dir : std::string();
}

}  // namespace

std::string directory_for(const std::string& program_path) {
    if (program_path.empty()) return {};
    // Only the installed layout: a door run from the build tree takes the PATH it is given (the
    // tests run it without the adapters on purpose).
    const std::string dir = parent(parent(program_path)) + "/lib/corvidex/compat";
    return is_executable(dir + "/pkzip") ? dir : std::string();
}

std::string own_program() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string path_with_first(const std::string& path, const std::string& dir) {
    std::string out = dir;
    if (path.empty()) return out;
    // Later on PATH it loses to the machine's own arj, whose "*.*" leaves out names without a
    // dot: moved to the front, never kept twice.
    for (const std::string& entry : path_entries(path))
        if (!same_dir(entry, dir)) out += ":" + entry;
    return out;
}

std::string put_first_on_path() {
    const std::string program = own_program();
    const char* old = std::getenv("PATH");
    const std::string path = old != nullptr ? old : "";
    std::string dir = directory_for(program);
    if (dir.empty()) {
        // A door run from the build tree takes the PATH it is given (tests run it without the
        // adapters on purpose), but where PATH names the tree's adapters they come first.
        const std::string tree = tree_directory_for(program);
        for (const std::string& entry : path_entries(path))
            if (!tree.empty() && same_dir(entry, tree)) dir = entry;
        if (dir.empty()) return {};
    }
    const std::string changed = path_with_first(path, dir);
    if (changed != path) setenv("PATH", changed.c_str(), 1);
    return dir;
}

std::string guide_for(const std::string& program_path) {
    if (program_path.empty()) return {};
    const std::string guide = parent(parent(program_path)) + "/share/doc/corvidex/docs/sysop.md";
    return is_file(guide) ? guide : std::string();
}

}  // namespace adapters
