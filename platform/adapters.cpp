// The adapters' directory found from the installed program's own path, so that the door packs
// and sends without a PATH set up for it.
#include "platform/adapters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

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

bool path_names(std::string_view path, std::string_view dir) {
    while (true) {
        const std::size_t colon = path.find(':');
        if (path.substr(0, colon) == dir) return true;
        if (colon == std::string_view::npos) return false;
        path.remove_prefix(colon + 1);
    }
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

std::string put_first_on_path() {
    const std::string dir = directory_for(own_program());
    if (dir.empty()) return {};
    const char* old = std::getenv("PATH");
    if (old != nullptr && path_names(old, dir)) return dir;
    const std::string path = old != nullptr && *old != '\0' ? dir + ":" + old : dir;
    setenv("PATH", path.c_str(), 1);
    return dir;
}

std::string guide_for(const std::string& program_path) {
    if (program_path.empty()) return {};
    const std::string guide = parent(parent(program_path)) + "/share/doc/corvidex/docs/sysop.md";
    return is_file(guide) ? guide : std::string();
}

}  // namespace adapters
