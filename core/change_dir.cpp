// change_dir: the shared "make this path current" operation.
#include "core/change_dir.h"

#include <cctype>

#include "platform/dos_fs.h"

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string trim_dir_path(const std::string& path) {
    std::string p = path;
    bool lone_separator = p.size() == 1;
    bool drive_root = p.size() == 3 && p[1] == ':';
    if (!p.empty() && is_separator(p.back()) && !lone_separator && !drive_root) p.pop_back();
    return p;
}

int change_dir(const std::string& path) {
    // An empty path names no directory (the work directory must never silently be the current
    // one); the whole path is used: cutting a long one could land in another directory.
    if (path.empty()) return -1;
    std::string p = trim_dir_path(path);
    if (p.size() >= 2 && p[1] == ':') {
        // A lower-case letter names the same drive (DOS drive letters carry no case).
        int letter = std::toupper(static_cast<unsigned char>(p[0]));
        if (letter >= 'A' && letter <= 'Z') dos::set_drive(letter - 'A');
    }
    return dos::set_current_dir(p) == 0 ? 0 : -1;
}
